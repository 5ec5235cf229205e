// libFuzzer target for the stored patch's reader: whatever bytes the preferences hold, decode() must
// neither crash nor hang, and every patch it accepts must write out and read back as the same patch,
// and write out to the same text again. A restore rebuilds the engine from the patch alone, so an
// accepted patch that is saved again restores to the same engine state.
#include "PatchCodec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "rule broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace codec = router::PatchCodec;
    const auto patch = codec::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!patch)
        return 0;
    const auto text = codec::encode(*patch);
    if (!text)
        fail("an accepted patch cannot be written");
    const auto back = codec::decode(*text);
    if (!back)
        fail("a written patch is not readable");
    if (*back != *patch)
        fail("a written patch reads back differently");
    if (codec::encode(*back) != text)
        fail("writing the same patch twice gives two texts");
    return 0;
}
