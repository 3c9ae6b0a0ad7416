// File names are UTF-8 on every system: a picture whose name has letters outside ASCII reads
// through every entry point that takes a path. On Windows the file is also found under its
// UTF-16 name, as other Windows programs would see it.
#include <cstdio>
#include <string>

#include "image/file_bytes.h"
#include "support/image_test_support.h"

#ifdef _WIN32
#include <stdio.h>  // _wfopen, _wremove
#endif

using namespace image_writers;

TEST(FileNames, Utf8NamesReadThroughEveryEntryPoint) {
  BmpHeader h;
  h.width = 2;
  h.height = 1;
  const Bytes bmp = bmp_file(h, {}, Bytes{1, 2, 3, 4, 5, 6, 0, 0});
  // "Straße, 東京.bmp": two and three bytes a letter in UTF-8.
  const std::string name = "Stra\xC3\x9F" "e, \xE6\x9D\xB1\xE4\xBA\xAC.bmp";
  const std::string path = temp_path(name);
  FILE* f = image_detail::open_file(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << image_error_text();
  ASSERT_EQ(std::fwrite(bmp.data(), 1, bmp.size(), f), bmp.size());
  ASSERT_EQ(std::fclose(f), 0);
#ifdef _WIN32
  const std::string ascii_part = temp_path("");  // the temporary folder's name is ASCII here
  const std::wstring wide_path = std::wstring(ascii_part.begin(), ascii_part.end()) + L"Stra\u00DFe, \u6771\u4EAC.bmp";
  FILE* w = _wfopen(wide_path.c_str(), L"rb");
  ASSERT_NE(w, nullptr) << "not found under its UTF-16 name";
  std::fclose(w);
#endif

  Decoded by_name = run_reader(load_image, path);
  EXPECT_EQ(by_name.result, IMAGE_OK) << image_error_text();
  EXPECT_EQ(by_name.bytes(), (Bytes{3, 2, 1, 6, 5, 4}));
  Decoded by_content;
  by_content.result = load_image_by_content(path.c_str(), &by_content.pixels, &by_content.width, &by_content.height,
                                            &by_content.components, &by_content.format);
  EXPECT_EQ(by_content.result, IMAGE_OK) << image_error_text();
  EXPECT_EQ(by_content.bytes(), by_name.bytes());
  ImageInfo info{};
  EXPECT_EQ(read_image_info(path.c_str(), &info), IMAGE_OK) << image_error_text();
  EXPECT_EQ(info.width, 2u);
#ifdef _WIN32
  _wremove(wide_path.c_str());
#else
  std::remove(path.c_str());
#endif
}
