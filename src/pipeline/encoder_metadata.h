#pragma once
// Gives the imaging core's encoders the pipeline's byte-level metadata
// stripper, so that an encode that drops EXIF also loses the minimal EXIF
// block libvips' JPEG, WebP and HEIF savers add on their own.
namespace vesk::pipeline {

// Installs the stripper for every later encode of the process. Idempotent;
// call once at start-up (before the first encode), from any thread.
void InstallEncoderMetadataStripper();

}  // namespace vesk::pipeline
