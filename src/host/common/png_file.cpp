/*
 * Encodes RGBA pixels as PNG, stores raw bytes, and reads PNG files back. Each writer fills a
 * temporary file beside the target and gives it the target's name only after it closed without an
 * error, so a reader of the target never meets half-written data. The two PNG writers share
 * write_temporary and differ in the last step: a rename that replaces, or a link that does not. No
 * state is kept between calls.
 */
#include "host/common/png_file.hpp"

#include <unistd.h>
#ifdef QUIVAR_WEB_HOST
#include "host/web/png_stored.hpp"
#else
#include <png.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pc98 {

namespace {

// Staying in the target's directory keeps the later rename or link on one file system, and the
// process id keeps two processes writing the same path apart: a.png in process 42 goes through
// a.png.42.tmp.
std::string temporary_name(const std::string& path) {
  return path + "." + std::to_string(::getpid()) + ".tmp";
}

bool encode(FILE* f, const uint8_t* rgba, int width, int height, std::string* error) {
#ifdef QUIVAR_WEB_HOST
  std::vector<uint8_t> png = encode_stored_png(rgba, width, height);
  if (std::fwrite(png.data(), 1, png.size(), f) != png.size()) {
    *error = std::strerror(errno);
    return false;
  }
  return true;
#else
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    *error = "libpng cannot start";
    return false;
  }
  // libpng reports an error by jumping back here, so the calls that write the image must come
  // after this line.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    *error = "libpng failed to encode the image";
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are packed without padding: at width 640, row 2 starts at byte 2 * 640 * 4 = 5120.
  for (int y = 0; y < height; ++y) png_write_row(png, rgba + size_t(y) * size_t(width) * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
#endif
}

// Writes the temporary file; on failure nothing is left behind.
bool write_temporary(const std::string& tmp, const std::string& path, const uint8_t* rgba, int width,
                     int height, std::string* error) {
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  std::string why;
  bool ok = encode(f, rgba, width, height, &why);
  // A full disk may show only when buffered bytes are flushed or the file is closed, so both
  // results count; testing ok keeps the first reason from being overwritten.
  if (std::fflush(f) != 0 && ok) {
    ok = false;
    why = std::strerror(errno);
  }
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    why = std::strerror(errno);
  }
  if (!ok) {
    std::remove(tmp.c_str());
    *error = path + ": " + why;
  }
  return ok;
}

}  // namespace

bool write_png(const std::string& path, const uint8_t* rgba, int width, int height, std::string* error) {
  error->clear();
  std::string tmp = temporary_name(path);
  if (!write_temporary(tmp, path, rgba, width, height, error)) return false;
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = path + ": " + std::strerror(errno);
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

bool write_png_new(const std::string& path, const uint8_t* rgba, int width, int height, bool* already_exists,
                   std::string* error) {
  error->clear();
  *already_exists = false;
  std::string tmp = temporary_name(path);
  if (!write_temporary(tmp, path, rgba, width, height, error)) return false;
  // A hard link takes the name only if it is free.
  bool ok = ::link(tmp.c_str(), path.c_str()) == 0;
  // Saved at once, since the remove below may change errno.
  int link_errno = errno;
  // After a successful link the target is a second name for the same file, so the data outlives
  // this remove.
  std::remove(tmp.c_str());
  if (!ok) {
    *already_exists = link_errno == EEXIST;
    *error = path + ": " + std::strerror(link_errno);
  }
  return ok;
}

bool read_png(const std::string& path, std::vector<uint8_t>* rgba, int* width, int* height,
              std::string* error) {
#ifdef QUIVAR_WEB_HOST
  // Only the native tests read images; the browser build only writes them.
  (void)rgba, (void)width, (void)height;
  *error = path + ": this build reads no PNG files";
  return false;
#else
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = path + ": " + image.message;
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  // The size depends on the format set above as well as on the image: 640 x 400 in RGBA gives
  // 1,024,000 bytes.
  rgba->assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) {
    *error = path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  *width = int(image.width);
  *height = int(image.height);
  return true;
#endif
}

bool write_file_atomically(const std::string& path, const uint8_t* bytes, size_t size, std::string* error) {
  error->clear();
  std::string tmp = temporary_name(path);
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(bytes, 1, size, f) == size;
  // fclose stands before the test of ok so that the file is closed even after a short write.
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = path + ": " + std::strerror(errno);
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace pc98
