/*
 * Checks how the list of skin sheets is made from the embedded files, and what loading does with
 * pictures it cannot use. SkinSheetNames works from the list it is given, so its tests pass
 * made-up names without data. The picture test instead registers bytes under the names
 * LoadPictures reads and then looks at the global images, which needs the headless display of its
 * fixture.
 */
#include <string>
#include <vector>

#include "game/catalogue.h"
#include "game/text.h"
#include "headless_fixture.h"
#include "platform/stream/stream.h"

namespace game {
namespace {

// Entry 0 is fixed, and entry i is the i-th file of mopple/ in list order, with files of other
// folders passed over: 1 + 48 = 49 entries. A repeated name is kept, so later sheets do not move
// down by one.
TEST(Catalogue, SheetRegisteredTwiceFillsTwoEntries) {
  std::vector<std::string> storage;
  storage.push_back("sounds/jump.ogg");
  for (int i = 1; i <= 48; ++i) {
    // Registration 21 of the sheet folder repeats registration 19.
    const int n = i == 21 ? 19 : i;
    storage.push_back("mopple/sheet" + std::to_string(n) + ".png");
  }
  storage.push_back("pictures/font.png");
  storage.push_back("maps/1.dat");
  std::vector<assets::EmbeddedFile> files;
  // The pointers are taken only once storage is complete, since a further push_back could move the
  // strings and leave them dangling.
  for (const auto& s : storage) files.push_back({s.c_str(), nullptr, 0});
  const std::vector<std::string> names = SkinSheetNames(files.data(), files.size());
  ASSERT_EQ(names.size(), 49u);
  EXPECT_EQ(names[0], "pictures/mopple.png");
  EXPECT_EQ(names[1], "mopple/sheet1.png");
  EXPECT_EQ(names[19], "mopple/sheet19.png");
  EXPECT_EQ(names[21], names[19]);
  EXPECT_EQ(names[48], "mopple/sheet48.png");
}

TEST(Catalogue, FewerSheetsLeaveEntriesEmpty) {
  const assets::EmbeddedFile files[] = {{"mopple/a.png", nullptr, 0}, {"pictures/x.png", nullptr, 0}};
  const std::vector<std::string> names = SkinSheetNames(files, 2);
  EXPECT_EQ(names[1], "mopple/a.png");
  // One sheet was given, yet entry 2 can be read: the list is padded with empty names.
  EXPECT_EQ(names[2], "");
  EXPECT_EQ(SkinSheetNames(nullptr, 0)[0], "pictures/mopple.png");
}

class Pictures : public testing::HeadlessDisplayTest {};

TEST_F(Pictures, BrokenOrShortPicturesLeaveTheirEntryEmpty) {
  // Garbage for the tiles, a valid picture with too few cells for the small font, and a good font.
  static const unsigned char garbage[] = {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5, 6, 7};
  // The registered bytes are static because the registrations are not undone when the test ends.
  ASSERT_TRUE(platform::stream::RegisterEmbedded("pictures/tiles.png", garbage, sizeof garbage));
  display::Picture small;
  small.width = 16;
  small.height = 8;
  small.rgba.assign(16 * 8 * 4, 255);
  static const std::vector<std::uint8_t> shortStrip = display::EncodePng(small);
  ASSERT_TRUE(platform::stream::RegisterEmbedded("pictures/font2.png", shortStrip.data(), shortStrip.size()));
  display::Picture font;
  font.width = 256;
  font.height = 96;
  font.rgba.assign(256 * 96 * 4, 255);
  static const std::vector<std::uint8_t> fontPng = display::EncodePng(font);
  ASSERT_TRUE(platform::stream::RegisterEmbedded("pictures/font.png", fontPng.data(), fontPng.size()));

  ::testing::internal::CaptureStderr();
  LoadPictures();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(TileImages);
  EXPECT_NE(errors.find("pictures/tiles.png"), std::string::npos) << errors;
  EXPECT_FALSE(SmallFontImage);
  ASSERT_TRUE(FontImage);
  // 256 / 16 gives 16 cells a row, so the 96 frames fill 6 rows of the 96-pixel-high sheet.
  EXPECT_EQ(FontImage->Width(), 16);
  EXPECT_EQ(FontImage->Frames(), 96);
  EXPECT_EQ(SkinCount, 48);
  // Drawing with the missing pictures does nothing.
  DrawText8("still fine", 0, 0, 255, 255, 255);
  display::DrawImage(TileImages, 0, 0, 3);
}

}  // namespace
}  // namespace game
