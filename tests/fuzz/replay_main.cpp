// Runs a fuzz target over every file of the given corpus folders, and over every prefix of each
// file, without libFuzzer: any compiler, any sanitizer. Exit status 0 when every input passed.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    std::size_t files = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
            for (std::size_t length = 0; length <= bytes.size(); ++length) {
                // A copy of exactly `length` bytes, so reading past the input is caught.
                const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + length);
                LLVMFuzzerTestOneInput(prefix.data(), prefix.size());
            }
            ++files;
        }
    }
    std::printf("replayed %zu corpus files and their prefixes\n", files);
    return files > 0 ? 0 : 1;
}
