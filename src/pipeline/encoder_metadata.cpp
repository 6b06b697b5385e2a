/*
 * Registers stripMetadata as the imaging core's encoded-metadata stripper, once per process.
 */
#include "pipeline/encoder_metadata.h"

#include <mutex>

#include "imaging/encoded_metadata.h"
#include "pipeline/strip_meta.h"

namespace vesk::pipeline {

void InstallEncoderMetadataStripper() {
  // call_once makes repeated or concurrent calls install it only once.
  static std::once_flag once;
  std::call_once(once, [] {
    imaging::SetEncodedMetadataStripper(
        [](std::span<const std::uint8_t> bytes, std::string_view ext,
           const imaging::MetadataOptions& remove) { return stripMetadata(bytes, ext, remove); });
  });
}

}  // namespace vesk::pipeline
