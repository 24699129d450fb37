/*
 * Hands the command line to GameMain and returns its result.
 */
#include "game/startup.h"

int main(int argc, char** argv) { return game::GameMain(argc, argv); }
