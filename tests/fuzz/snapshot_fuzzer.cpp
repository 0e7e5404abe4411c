// A board snapshot file. Whatever its text, reading gives the elements or a clear error; what
// reads can be written, and what is written reads back to the same elements and the same text.
#include "app/board/snapshot_format.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdint>
#include <string_view>

using namespace orvela::board;
using orvela::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto decoded = decodeSnapshot(text);
    if (!decoded) {
        const orvela::Error& error = decoded.error();
        require(
            orvela::errorAs<orvela::FormatFailure>(error) || orvela::errorAs<SnapshotFormatFailure>(error),
            "a bad snapshot fails with an unexpected error type");
        require(!error->toString().isEmpty(), "a bad snapshot's error has no text");
        return 0;
    }

    const auto encoded = encodeSnapshot(decoded.value());
    require(encoded.isOk(), "a snapshot that reads cannot be written");
    const auto again = decodeSnapshot(encoded.value());
    require(again.isOk(), "a written snapshot does not read");
    require(again.value() == decoded.value(), "elements change when written and read");
    const auto encodedAgain = encodeSnapshot(again.value());
    require(encodedAgain.isOk() && encodedAgain.value() == encoded.value(),
            "a written snapshot's text changes");
    for (const SketchElement& element : decoded.value())
        require(!element.toString().isEmpty(), "no text form");
    return 0;
}
