// The C library's conversion of a few bytes, for the build's tools (the program itself
// converts by tables): nullopt when any of `in` does not convert.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>

namespace quivar_tools {

inline std::optional<std::string> iconv_whole(iconv_t cd, const std::string& in) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char out[64];
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out;
  size_t dst_left = sizeof out;
  if (iconv(cd, &src, &src_left, &dst, &dst_left) == size_t(-1) || src_left != 0) return std::nullopt;
  return std::string(out, size_t(dst - out));
}

}  // namespace quivar_tools
