// The embedded files: the registration list, the embedding table, every picture (decoded with
// libpng, with the cell sizes and counts the game cuts them into), the fonts, the tile sheet's ramps
// and conveyor phases, the character sheets and the four sound effects (decoded with vorbisfile).
#include <gtest/gtest.h>
#include <png.h>
#include <vorbis/vorbisfile.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assets/embedded.h"

namespace {

// Reads the list from the assets folder at run time, keeping its order and duplicates, so the
// tests can hold the embedded table against it. A list that cannot be opened comes back empty
// rather than as an error; the check for 708 lines reports that.
std::vector<std::string> RegistrationLines() {
  std::ifstream in(std::string(ASSETS_DIR) + "/registrations.txt");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// A name without '/' comes back whole, because find then gives npos and substr takes everything.
std::string Folder(const std::string& name) { return name.substr(0, name.find('/')); }

// A decoded picture, rows from the top with no padding between them. The methods do no bounds
// checks: pixels and cells must lie inside w x h, and a cell may not be wider than the picture, or
// the column count they divide by is 0.
struct Picture {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;  // 3 bytes per pixel
  bool Visible(int x, int y) const {
    const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
    return p[0] != 0 || p[1] != 0 || p[2] != 0;  // black is the mask colour
  }
  // Number of visible pixels of cell `cell` when cut into cw x ch cells row by row.
  int CellInk(int cw, int ch, int cell) const {
    // Whole columns only; a leftover strip at the right edge belongs to no cell. In a picture 320
    // wide cut into 16 x 16 cells there are 20 columns, so cell 45 is column 5 of row 2 and starts
    // at (80, 32).
    const int cols = w / cw;
    const int x0 = (cell % cols) * cw, y0 = (cell / cols) * ch;
    int n = 0;
    for (int y = y0; y < y0 + ch; ++y)
      for (int x = x0; x < x0 + cw; ++x) n += Visible(x, y);
    return n;
  }
  // Numbers cells as CellInk does and stops at the first pixel that differs in any channel. Black
  // pixels count too, so a shape that merely moved makes the cells unequal.
  bool CellsEqual(int cw, int ch, int a, int b) const {
    const int cols = w / cw;
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) {
        const int ax = (a % cols) * cw + x, ay = (a / cols) * ch + y;
        const int bx = (b % cols) * cw + x, by = (b / cols) * ch + y;
        if (std::memcmp(&rgb[(static_cast<std::size_t>(ay) * w + ax) * 3],
                        &rgb[(static_cast<std::size_t>(by) * w + bx) * 3], 3) != 0)
          return false;
      }
    return true;
  }
};

// Returns false for a null entry, a bad header or bad pixel data. In the last case w and h are
// already set, so only the result tells whether the pixels can be used.
bool Decode(const assets::EmbeddedFile* f, Picture* out) {
  if (f == nullptr) return false;
  png_image image;
  // libpng's simplified reader requires a zeroed struct with the version filled in before the
  // first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, f->data, f->size)) return false;
  // Must be set after the header is read, which fills in the file's own format, and before
  // PNG_IMAGE_SIZE, which depends on it. libpng then converts palette, grey or alpha pictures to 3
  // bytes per pixel.
  image.format = PNG_FORMAT_RGB;
  out->w = static_cast<int>(image.width);
  out->h = static_cast<int>(image.height);
  // No background is passed below, so libpng blends transparent pixels onto what this buffer
  // holds. In a fresh Picture resize fills it with zeros, so fully transparent pixels turn black
  // and count as masked.
  out->rgb.resize(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failure the
// test therefore goes on with whatever Decode left in the picture.
Picture Load(const std::string& name) {
  Picture p;
  EXPECT_TRUE(Decode(assets::FindEmbedded(name.c_str()), &p)) << name;
  return p;
}

// ---------------------------------------------------------------- registration list

TEST(Registrations, ListHas708LinesInFolderOrderWithTheRightCounts) {
  const std::vector<std::string> lines = RegistrationLines();
  ASSERT_EQ(lines.size(), 708u);
  const std::vector<std::string> order = {"sounds", "mopple", "pictures", "maps"};
  std::map<std::string, int> count;
  // Only moves forward, which is what enforces the order: a "sounds" line after a "maps" line
  // finds no match from stage 3 on, runs stage to 4 and fails the check below.
  std::size_t stage = 0;
  for (const std::string& l : lines) {
    const std::string folder = Folder(l);
    while (stage < order.size() && order[stage] != folder) ++stage;
    ASSERT_LT(stage, order.size()) << "out of order: " << l;
    ++count[folder];
  }
  EXPECT_EQ(count["sounds"], 4);
  EXPECT_EQ(count["mopple"], 48);
  EXPECT_EQ(count["pictures"], 18);
  // One file for each of 255 rooms, 211 enemy tables and 172 pickup tables make 638; with 4 + 48 +
  // 18 that gives the 708 lines.
  EXPECT_EQ(count["maps"], 255 + 211 + 172);
}

TEST(Registrations, ExactlyOneDuplicateAtCharacterSheets19And21) {
  const std::vector<std::string> lines = RegistrationLines();
  std::map<std::string, int> seen;
  int duplicates = 0;
  // Counts every repeat after the first, so a name listed three times would add 2.
  for (const std::string& l : lines) duplicates += seen[l]++ > 0;
  EXPECT_EQ(duplicates, 1);
  std::vector<std::string> sheets;
  for (const std::string& l : lines)
    if (Folder(l) == "mopple") sheets.push_back(l);
  ASSERT_EQ(sheets.size(), 48u);
  EXPECT_EQ(sheets[18], sheets[20]);  // registrations 19 and 21
  EXPECT_EQ(std::set<std::string>(sheets.begin(), sheets.end()).size(), 47u);
}

TEST(Registrations, MapsRunRoomByRoomWithTablesAfterTheirRoom) {
  std::vector<std::string> maps;
  for (const std::string& l : RegistrationLines())
    if (Folder(l) == "maps") maps.push_back(l);
  // Walks the map entries with one cursor. Each room must have its ".dat" entry, then optionally
  // its enemy table, then optionally its pickup table.
  std::size_t i = 0;
  int enemyTables = 0, pickupTables = 0;
  for (int room = 1; room <= 255; ++room) {
    const std::string n = "maps/" + std::to_string(room);
    ASSERT_LT(i, maps.size());
    ASSERT_EQ(maps[i++], n + ".dat");
    // The cursor moves only on a match, so a missing table is allowed. A table in the wrong place
    // is not skipped and fails the next room's name check, or the final size check after room 255.
    if (i < maps.size() && maps[i] == n + "_ENEMY.dat") ++i, ++enemyTables;
    if (i < maps.size() && maps[i] == n + "_pickups.dat") ++i, ++pickupTables;
  }
  EXPECT_EQ(i, maps.size());
  EXPECT_EQ(enemyTables, 211);
  EXPECT_EQ(pickupTables, 172);
}

// ---------------------------------------------------------------- embedding

TEST(Embedding, TableFollowsTheListAndHoldsTheFilesBytes) {
  std::size_t n = 0;
  const assets::EmbeddedFile* table = assets::Registrations(&n);
  ASSERT_NE(table, nullptr);
  // Index into the table, advanced only for files found on disk. The table must thus be the list
  // minus the absent files, in the same order, with a file listed twice also appearing twice.
  std::size_t k = 0;
  for (const std::string& l : RegistrationLines()) {
    std::ifstream f(std::string(ASSETS_DIR) + "/data/" + l, std::ios::binary);
    if (!f) continue;  // not built yet: skipped at configure time
    std::stringstream bytes;
    bytes << f.rdbuf();
    const std::string data = bytes.str();
    ASSERT_LT(k, n);
    EXPECT_EQ(table[k].name, l);
    // Has to stop the test on a mismatch, since the memcmp below reads data.size() bytes from both
    // sides.
    ASSERT_EQ(table[k].size, data.size()) << l;
    EXPECT_EQ(std::memcmp(table[k].data, data.data(), data.size()), 0) << l;
    ++k;
  }
  EXPECT_EQ(k, n);
}

TEST(Embedding, OwnFilesAreAllPresent) {
  for (const std::string& l : RegistrationLines()) {
    const std::string folder = Folder(l);
    if (folder == "maps" || l == "pictures/rope.bin") continue;  // written by the room builder
    EXPECT_NE(assets::FindEmbedded(l.c_str()), nullptr) << l;
  }
  EXPECT_EQ(assets::FindEmbedded("pictures/none.png"), nullptr);
  EXPECT_EQ(assets::FindEmbedded(nullptr), nullptr);
}

// ---------------------------------------------------------------- pictures

struct StripCase {
  const char* name;
  int cellW, cellH, cells;
};

TEST(Pictures, StripsHoldTheirCellsAndNoCellIsEmpty) {
  const StripCase cases[] = {
      {"pictures/tiles.png", 16, 16, 528},      {"pictures/font.png", 16, 16, 96},
      {"pictures/font2.png", 8, 8, 96},         {"pictures/pickups.png", 16, 16, 100},
      {"pictures/32x32.png", 32, 32, 288},      {"pictures/64x64.png", 64, 64, 4},
      {"pictures/32x64.png", 32, 64, 4},        {"pictures/connect.png", 32, 32, 12},
      {"pictures/goldenmopple.png", 10, 16, 4}, {"pictures/flag_blue.png", 32, 32, 7},
      {"pictures/flag_red.png", 32, 32, 7},     {"pictures/mopple.png", 20, 32, 4},
  };
  for (const StripCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture p = Load(c.name);
    // Stops before CellInk would divide by a column count of 0.
    ASSERT_GT(p.w, 0);
    // At least, not exactly: the picture may have spare cells after the ones listed, and those are
    // not checked.
    EXPECT_GE((p.w / c.cellW) * (p.h / c.cellH), c.cells);
    // Matches both font.png and font2.png. Their cell 0 is the space, character code 32, and so
    // must be clear, as must tile 0.
    const bool font = std::strstr(c.name, "font") != nullptr;
    const bool tiles = std::strcmp(c.name, "pictures/tiles.png") == 0;
    for (int i = 0; i < c.cells; ++i) {
      if ((font && i == 0) || (tiles && i == 0)) {
        EXPECT_EQ(p.CellInk(c.cellW, c.cellH, i), 0) << "cell " << i << " should be clear";
      } else {
        EXPECT_GT(p.CellInk(c.cellW, c.cellH, i), 0) << "cell " << i << " is empty";
      }
    }
  }
}

TEST(Pictures, WholePicturesFitTheScreenWhereTheyAreDrawn) {
  struct Whole {
    const char* name;
    int x, y;
  };
  const Whole cases[] = {{"pictures/title.png", 0, 0},
                         {"pictures/selectmopple.png", 0, 0},
                         {"pictures/loading.png", 192, 112},
                         {"pictures/rope.png", 0, 0},
                         {"pictures/baddys2.png", 0, 0}};
  for (const Whole& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture p = Load(c.name);
    EXPECT_GT(p.w, 0);
    // The drawing position counts: loading.png at (192, 112) may be at most 448 x 368 on the 640 x
    // 480 screen.
    EXPECT_LE(c.x + p.w, 640);
    EXPECT_LE(c.y + p.h, 480);
  }
  // The limits above would accept a smaller picture; these two must cover the whole screen.
  EXPECT_EQ(Load("pictures/title.png").w, 640);
  EXPECT_EQ(Load("pictures/title.png").h, 480);
  EXPECT_EQ(Load("pictures/selectmopple.png").w, 640);
  EXPECT_EQ(Load("pictures/selectmopple.png").h, 480);
}

TEST(Pictures, RampsRiseTheWayTheirIdSays) {
  const Picture p = Load("pictures/tiles.png");
  const int cols = p.w / 16;
  for (int id = 160; id < 224; ++id) {
    SCOPED_TRACE(id);
    const int x0 = (id % cols) * 16, y0 = (id / cols) * 16;
    // Even ids are high on the right, odd ids on the left. For 161 the pixel at column 0 of row 1
    // must be visible and the one at column 15 clear.
    const bool risesRight = id % 2 == 0;
    // The high side has ground near the top, the low side is open there.
    EXPECT_EQ(p.Visible(x0 + (risesRight ? 15 : 0), y0 + 1), true);
    EXPECT_EQ(p.Visible(x0 + (risesRight ? 0 : 15), y0 + 1), false);
    EXPECT_TRUE(p.Visible(x0 + 8, y0 + 15));
  }
}

TEST(Pictures, ConveyorPhasesMoveAndStayInTheirRow) {
  const Picture p = Load("pictures/tiles.png");
  // Phase n of a tile lies 32 * n ids further on: 400 is followed by 432, 464 and 496. The last
  // one reached is 431 + 96 = 527, the end of the 528 tiles. Only neighbouring phases are
  // compared, not the last with the first.
  for (int id = 400; id < 432; ++id) {
    SCOPED_TRACE(id);
    for (int phase = 1; phase < 4; ++phase)
      EXPECT_FALSE(p.CellsEqual(16, 16, id + 32 * (phase - 1), id + 32 * phase)) << "phase " << phase;
  }
}

TEST(Pictures, PrintableFontCellsHaveInkInBothFonts) {
  const Picture big = Load("pictures/font.png"), small = Load("pictures/font2.png");
  for (int code = 33; code < 127; ++code) {
    // Cells start at code 32, so '!' (33) is cell 1 and '~' (126) is cell 94.
    EXPECT_GT(big.CellInk(16, 16, code - 32), 0) << "code " << code;
    EXPECT_GT(small.CellInk(8, 8, code - 32), 0) << "code " << code;
  }
  // Distinct letters look different.
  EXPECT_FALSE(small.CellsEqual(8, 8, 'O' - 32, '0' - 32));
  EXPECT_FALSE(big.CellsEqual(16, 16, 'l' - 32, 'I' - 32));
}

TEST(Pictures, CharacterSheetsAreFourFramesAndAllDiffer) {
  std::set<std::string> names;
  std::vector<std::string> bytes;
  for (const std::string& l : RegistrationLines()) {
    // Visits the sheet that is listed twice only once; otherwise its second copy would fail the
    // check for identical sheets at the end.
    if (Folder(l) != "mopple" || !names.insert(l).second) continue;
    SCOPED_TRACE(l);
    const assets::EmbeddedFile* f = assets::FindEmbedded(l.c_str());
    ASSERT_NE(f, nullptr);
    Picture p;
    ASSERT_TRUE(Decode(f, &p));
    EXPECT_EQ(p.w, 80);
    EXPECT_EQ(p.h, 32);
    for (int i = 0; i < 4; ++i) EXPECT_GT(p.CellInk(20, 32, i), 100);
    EXPECT_FALSE(p.CellsEqual(20, 32, 0, 2)) << "the walk frames should differ";
    bytes.emplace_back(reinterpret_cast<const char*>(f->data), f->size);
  }
  EXPECT_EQ(names.size(), 47u);
  // Compares the files' bytes, not their pixels: equal files collapse in the set and make it
  // smaller than the vector.
  EXPECT_EQ(std::set<std::string>(bytes.begin(), bytes.end()).size(), bytes.size())
      << "two sheets are identical";
}

// ---------------------------------------------------------------- sounds

struct MemoryFile {
  const unsigned char* data;
  std::size_t size, pos;
};

// Follows fread: a short read copies what is left and returns the number of whole items. With 5
// bytes left and items of 2 bytes it copies 5 and returns 2.
std::size_t Read(void* dst, std::size_t size, std::size_t n, void* src) {
  auto* m = static_cast<MemoryFile*>(src);
  const std::size_t want = size * n, left = m->size - m->pos, take = want < left ? want : left;
  std::memcpy(dst, m->data + m->pos, take);
  m->pos += take;
  return size ? take / size : 0;
}
// Follows fseek: 0 on success, -1 with the position unchanged when the target is outside the data.
// The end itself is allowed, as vorbisfile seeks there and calls Tell to learn the length.
int Seek(void* src, ogg_int64_t off, int whence) {
  auto* m = static_cast<MemoryFile*>(src);
  const ogg_int64_t base = whence == SEEK_SET ? 0
                                              : (whence == SEEK_CUR ? static_cast<ogg_int64_t>(m->pos)
                                                                    : static_cast<ogg_int64_t>(m->size));
  if (base + off < 0 || base + off > static_cast<ogg_int64_t>(m->size)) return -1;
  m->pos = static_cast<std::size_t>(base + off);
  return 0;
}
long Tell(void* src) { return static_cast<long>(static_cast<MemoryFile*>(src)->pos); }

TEST(Sounds, EffectsDecodeAsShortClipsAt44100Hz) {
  for (const char* name : {"sounds/arrow.ogg", "sounds/Collect.ogg", "sounds/Die.ogg", "sounds/jump.ogg"}) {
    SCOPED_TRACE(name);
    const assets::EmbeddedFile* f = assets::FindEmbedded(name);
    ASSERT_NE(f, nullptr);
    EXPECT_LT(f->size, 16u * 1024);
    MemoryFile m{f->data, f->size, 0};
    OggVorbis_File vf;
    // The close callback is null because the bytes belong to the embedded table and m lives on the
    // stack.
    ASSERT_EQ(ov_open_callbacks(&m, &vf, nullptr, 0, ov_callbacks{Read, Seek, nullptr, Tell}), 0);
    const vorbis_info* vi = ov_info(&vf, -1);
    EXPECT_EQ(vi->rate, 44100);
    EXPECT_GE(vi->channels, 1);
    long total = 0, peak = 0;
    char buf[4096];
    int section = 0;
    for (;;) {
      // Asks for little-endian (0), 2-byte, signed (1) samples. The result is a byte count, 0 at
      // the end and negative on an error.
      const long got = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section);
      ASSERT_GE(got, 0);
      if (got == 0) break;
      for (long i = 0; i + 1 < got; i += 2) {
        short s;
        std::memcpy(&s, buf + i, 2);
        // Negating happens in int, so -32768 gives 32768 without overflow.
        peak = std::max<long>(peak, s < 0 ? -s : s);
      }
      total += got;
    }
    // Bytes to seconds: 44100 bytes of mono are 22050 samples, which last 0.5 s at 44100 Hz.
    const double seconds = static_cast<double>(total) / 2 / vi->channels / vi->rate;
    EXPECT_GE(seconds, 0.2);
    EXPECT_LE(seconds, 0.6);
    EXPECT_GT(peak, 3000) << "the effect is silent";
    ov_clear(&vf);
  }
}

}  // namespace
