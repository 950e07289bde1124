// PVI voice banks: up to 128 ADPCM voices for the YM2608's ADPCM unit, all at one rate.
// A bank is read as a new document of 8-bit mono 16540 Hz tracks, one per voice, and the
// document is written as a bank at 16000 Hz.
//
//   0 "PVI"  3 version "2"  4 table offset (16)  6 data offset (16)  8 delta-N (16)
//   10 format byte 2  11 voice count  12 reserved (4)
//   16 voice table: 128 x {start, end} (16 bits each) in 32-byte units of the data area
//   528 ADPCM data, the voices one after another
//
// The reader takes end = start - 1 as an empty voice; the writer never makes one (players
// read it as a voice of 4 M nibbles) and writes an empty track as one unit of silence.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/messages.hpp"

struct PviHeader {
  static constexpr size_t kBytes = 528;
  static constexpr size_t kTableAt = 16;
  static constexpr uint16_t kVoices = 128;
  static constexpr uint16_t kDeltaN16000 = 18874;
  static constexpr uint8_t kVersion = '2', kFormat = 2;

  uint8_t magic[3] = {'P', 'V', 'I'};
  uint8_t version = kVersion;
  uint16_t table_offset = 16;
  uint16_t data_offset = 528;
  uint16_t delta_n = kDeltaN16000;
  uint8_t format = kFormat;
  uint8_t voice_count = 0;
  uint16_t start[kVoices] = {};
  uint16_t end[kVoices] = {};
};

constexpr uint32_t kPviUnitBytes = 32;
constexpr uint16_t kPviTrackRate = 16540;
constexpr uint16_t kPviBankRate = 16000;
// Below this the chip plays no voice; such a bank would also make the decoder repeat each
// sample thousands of times.
constexpr uint32_t kPviMinRate = 2000;

void encode_pvi_header(const PviHeader& header, uint8_t* bytes);
PviHeader decode_pvi_header(const uint8_t* bytes);
// The bank's rate: delta-N x 256 / 302 + 1 Hz.
uint32_t pvi_rate(uint16_t delta_n);
// ADPCM bytes of a voice: 32 x (end - start + 1), modulo 65536 units (end = start - 1: empty).
uint32_t pvi_voice_bytes(uint16_t start, uint16_t end);

ErrorCode read_pvi_file(const char* name);
ErrorCode write_pvi_file(const char* name);
