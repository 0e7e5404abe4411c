#pragma once
// What a host gives the engine: where the compiled application and its data live, and the
// entry-point arguments. Paths are relative to the executable's folder.
//
//   client::EngineProject project("data");
//   project.setEntryPointArguments({"--config", "/etc/orvela.json"});

#include "engine/c_api/orvela_engine.h"

#include <string>
#include <vector>

namespace orvela::client {

class EngineProject {
public:
    // The application's asset folder inside the data folder.
    static constexpr const char* kAssetFolderName = "orvela_assets";

    explicit EngineProject(const std::string& dataFolder);

    [[nodiscard]] const std::string& assetsPath() const { return assetsPath_; }
    [[nodiscard]] const std::string& icuDataPath() const { return icuDataPath_; }
    [[nodiscard]] const std::string& appLibraryPath() const { return appLibraryPath_; }

    // The entry point's symbol; empty for the default.
    void setEntryPoint(std::string entryPoint) { entryPoint_ = std::move(entryPoint); }
    [[nodiscard]] const std::string& entryPoint() const { return entryPoint_; }

    // UTF-8 texts, without the program name.
    void setEntryPointArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
    [[nodiscard]] const std::vector<std::string>& entryPointArguments() const { return arguments_; }

    // The C form; its pointers stay valid while this project lives unchanged.
    [[nodiscard]] OrvelaEngineProperties properties() const;

private:
    std::string assetsPath_;
    std::string icuDataPath_;
    std::string appLibraryPath_;
    std::string entryPoint_;
    std::vector<std::string> arguments_;
    mutable std::vector<const char*> argv_;
};

}  // namespace orvela::client
