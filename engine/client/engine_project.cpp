/*
 * Builds the engine's file paths from a data folder and turns the project into the C
 * OrvelaEngineProperties struct, whose string pointers point into this object's members.
 */
#include "engine/client/engine_project.h"

namespace orvela::client {

namespace {
#if defined(_WIN32)
constexpr const char* kSeparator = "\\";
#else
constexpr const char* kSeparator = "/";
#endif
}  // namespace

// With data folder "data" on a non-Windows build, the assets path is "data/orvela_assets" and the
// library path is "data/app.so".
EngineProject::EngineProject(const std::string& dataFolder)
    : assetsPath_(dataFolder + kSeparator + kAssetFolderName),
      icuDataPath_(dataFolder + kSeparator + "icudtl.dat"),
      appLibraryPath_(dataFolder + kSeparator + "app.so") {}

OrvelaEngineProperties EngineProject::properties() const {
    // argv_ is rebuilt on each call, so argv pointers from an earlier properties() call may no
    // longer be valid.
    argv_.clear();
    for (const auto& argument : arguments_) argv_.push_back(argument.c_str());
    OrvelaEngineProperties properties{};
    properties.struct_size = sizeof(OrvelaEngineProperties);
    properties.assets_path = assetsPath_.c_str();
    properties.icu_data_path = icuDataPath_.c_str();
    properties.app_library_path = appLibraryPath_.c_str();
    properties.entry_point = entryPoint_.empty() ? nullptr : entryPoint_.c_str();
    properties.entry_point_argc = static_cast<int>(argv_.size());
    properties.entry_point_argv = argv_.data();
    return properties;
}

}  // namespace orvela::client
