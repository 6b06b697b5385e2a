#pragma once
// The job model's view of the byte-level metadata code (container/metadata):
// probing a file into a MetadataPresence, stripping by MetadataOptions. Pure
// functions, any thread.
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "container/byte_io.h"
#include "container/meta_category.h"
#include "imaging/file_info.h"
#include "imaging/options.h"

namespace vesk::pipeline {

using container::Bytes;
using container::ByteView;

// Reads the whole file at path and probes it by its extension. A read
// failure is returned as it is; an unknown extension gives no categories.
vesk::Result<imaging::MetadataPresence> ProbeMetadata(const std::filesystem::path& path);

// container::stripMetadata with the categories the options remove.
vesk::Result<Bytes> stripMetadata(ByteView bytes, std::string_view ext,
                                  const imaging::MetadataOptions& remove);

// Conversions between the job model's records and category sets.
container::CategorySet categoriesOf(const imaging::MetadataOptions& m);
imaging::MetadataPresence presenceOf(container::CategorySet s);

}  // namespace vesk::pipeline
