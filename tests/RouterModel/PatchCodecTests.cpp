// The stored patch's JSON: what the reader accepts and rejects, and that what the writer writes reads
// back as the same patch.
#include "PatchCodec.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using router::SavedOutput;
using router::SavedPatch;
using router::SavedSource;
namespace codec = router::PatchCodec;

namespace {

// A valid document with one of each field, into which a case splices its own source, output or cables.
std::string document(const std::string& source,
                     const std::string& output = R"({"kind":"recorder","name":"R","gainDB":0,"muted":false})",
                     const std::string& cables = "[[0,0]]") {
    // The three parts are pasted in without escaping, so each argument must already be JSON: a
    // source object, an output object and a cables array. With the defaults, document(tone) gives
    // one tone, one recorder and one cable from source 0 to output 0.
    return R"({"sources":[)" + source + R"(],"outputs":[)" + output + R"(],"cables":)" + cables + "}";
}
// A source with only the required fields, for cases that vary the rest of the document.
const std::string tone = R"({"kind":"tone","name":"T","gainDB":-6,"muted":false})";

// Mixes present and absent optional fields across its entries, so the round trip covers both
// forms. The cables use source indices 0, 1 and 3 and output indices 0 and 1, all within the lists
// built here.
SavedPatch everyField() {
    SavedPatch p;
    SavedSource mic{audiocore::MixSourceKind::device, "mic-uid", std::nullopt, false, "Mic", -6.5, true, 3,
                    std::vector<int64_t>{1, 0}};
    SavedSource app{audiocore::MixSourceKind::app,
                    std::nullopt,
                    "com.example.Music",
                    true,
                    "Music",
                    0.0,
                    false,
                    std::nullopt,
                    std::nullopt};
    p.sources = {mic,
                 app,
                 {audiocore::MixSourceKind::system, {}, {}, false, "Everything", 2.25, false, 0, {}},
                 {audiocore::MixSourceKind::tone, {}, {}, false, "Test tone 440 Hz", -18, false, 63, {}}};
    p.outputs = {
        {audiocore::MixOutputKind::device, "com.tolvi.audiobridge.device", "TOLVI Audio Bridge", -1.0, false,
         std::vector<std::string>{"com.example.Call", "com.example.Stream"}, std::vector<int64_t>{2, 3}},
        {audiocore::MixOutputKind::recorder, {}, "Recorder", 0, true, std::vector<std::string>{}, {}}};
    p.cables = {{0, 0}, {1, 0}, {3, 1}};
    return p;
}

TEST(PatchCodec, WhatIsWrittenReadsBackAsTheSamePatchWithoutNulls) {
    const SavedPatch p = everyField();
    // encode returns an optional, which is empty when the patch has no JSON form (see the last
    // test).
    const auto text = codec::encode(p);
    ASSERT_TRUE(text);
    EXPECT_EQ(codec::decode(*text), p);
    // The reader takes null as missing, so a nullopt written as null would still pass the round
    // trip above; only this check catches it.
    EXPECT_EQ(text->find("null"), std::string::npos) << "absent fields are left out, never written as null";
    // Fields in their declared order, so that a person reading the preferences finds them as documented.
    EXPECT_EQ(
        text->rfind(R"({"sources":[{"kind":"device","deviceUID":"mic-uid","muteOriginal":false,"name")", 0),
        0u);
    // An empty app list is written (the user removed every target); an absent one is not.
    const auto json = nlohmann::json::parse(*text);
    // The recorder's apps is an empty vector, not nullopt, so it must appear as []. Keeping the
    // two apart stops a cleared list from reading back as no list.
    EXPECT_EQ(json["outputs"][1]["apps"], nlohmann::json::array());
    // The mic source leaves bundleID unset, and the app source leaves color unset.
    EXPECT_FALSE(json["sources"][0].contains("bundleID"));
    EXPECT_FALSE(json["sources"][1].contains("color"));
}

TEST(PatchCodec, TheReaderIgnoresUnknownKeysAndTakesNullForMissing) {
    // Unknown keys at both levels, including a nested object, are skipped, and nulls on optional
    // fields read as absent.
    const auto p = codec::decode(
        R"({"version":7,"sources":[{"kind":"app","bundleID":"b","name":"B","gainDB":1,"muted":true,"deviceUID":null,
            "color":null,"channels":null,"extra":{"deep":[1,2,3]}}],"outputs":[],"cables":[],"window":"big"})");
    ASSERT_TRUE(p);
    ASSERT_EQ(p->sources.size(), 1u);
    EXPECT_EQ(p->sources[0].deviceUID, std::nullopt);
    EXPECT_EQ(p->sources[0].color, std::nullopt);
    EXPECT_EQ(p->sources[0].channels, std::nullopt);
    // muteOriginal is not in the text at all, and it reads as absent just like the explicit nulls.
    EXPECT_EQ(p->sources[0].muteOriginal, std::nullopt);
    // Empty lists decode to a default-built patch, so SavedPatch{} compares equal to a patch with
    // no sources, outputs or cables.
    EXPECT_EQ(codec::decode(R"({"sources":[],"outputs":[],"cables":[]})"), SavedPatch{});
}

TEST(PatchCodec, WholeNumbersAreReadUnchangedAndNeverWrapped) {
    struct Case {
        const char* color;
        int64_t read;
    };
    // A colour written with a zero fraction or in exponent form reads as the whole number it
    // names: 3.0 gives 3 and 1e2 gives 100. The int64 extremes must come back exact, which a trip
    // through a double could not give, since 2^63 − 1 has no exact double.
    for (const Case& c : {Case{"5", 5}, Case{"3.0", 3}, Case{"1e2", 100}, Case{"-7", -7},
                          Case{"9223372036854775807", std::numeric_limits<int64_t>::max()},
                          Case{"-9223372036854775808", std::numeric_limits<int64_t>::min()}}) {
        const auto p = codec::decode(document(
            R"({"kind":"tone","name":"T","gainDB":0,"muted":false,"color":)" + std::string(c.color) + "}"));
        ASSERT_TRUE(p) << c.color;
        EXPECT_EQ(p->sources[0].color, c.read) << c.color;
    }
    // Cables keep whatever the document says; the restore decides which of them it can use.
    const auto p = codec::decode(document(tone, R"({"kind":"recorder","name":"R","gainDB":0,"muted":false})",
                                          "[[0,0,1],[0],[3,0],[],[4611686018427387904,0]]"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->cables,
              (std::vector<std::vector<int64_t>>{{0, 0, 1}, {0}, {3, 0}, {}, {int64_t{1} << 62, 0}}));
}

TEST(PatchCodec, AnythingOfTheWrongShapeRejectsTheWholeDocument) {
    const std::string recorder = R"({"kind":"recorder","name":"R","gainDB":0,"muted":false})";
    // Puts one source built from the given fields into an otherwise valid document with no cables,
    // so each such case fails on that source alone.
    const auto withSource = [&](const std::string& fields) {
        return document("{" + fields + "}", recorder, "[]");
    };
    const std::string base = R"("kind":"tone","name":"T","gainDB":0,"muted":false)";
    // Each text must decode to nullopt. The texts cover: text that is not JSON; JSON that is not
    // an object; missing, null or non-array lists; cable entries that are not arrays of whole
    // int64 values (2^63 and 1e30 are past the range, 1.5 has a fraction, "1" is a string);
    // unknown or wrongly cased kinds; missing or null required fields; values of the wrong type; a
    // gain that overflows a double; and an output of kind tone.
    for (const std::string& text : {
             std::string(""),
             std::string("not json"),
             std::string(R"({"sources":[],"outputs":[],"cables":[])"), // cut short
             std::string("[]"),
             std::string(R"("a patch")"),
             std::string(R"({"outputs":[],"cables":[]})"),
             std::string(R"({"sources":null,"outputs":[],"cables":[]})"),
             std::string(R"({"sources":{},"outputs":[],"cables":[]})"),
             std::string(R"({"sources":[],"outputs":[],"cables":[0]})"),
             std::string(R"({"sources":[],"outputs":[],"cables":[[0,"1"]]})"),
             std::string(R"({"sources":[],"outputs":[],"cables":[[0,1.5]]})"),
             std::string(R"({"sources":[],"outputs":[],"cables":[[1e30,0]]})"),
             std::string(R"({"sources":[],"outputs":[],"cables":[[9223372036854775808,0]]})"),
             std::string(R"({"sources":[7],"outputs":[],"cables":[]})"),
             withSource(R"("kind":"mic","name":"T","gainDB":0,"muted":false)"),
             withSource(R"("kind":"Tone","name":"T","gainDB":0,"muted":false)"),
             withSource(R"("name":"T","gainDB":0,"muted":false)"),
             withSource(R"("kind":"tone","gainDB":0,"muted":false)"),
             withSource(R"("kind":"tone","name":null,"gainDB":0,"muted":false)"),
             withSource(R"("kind":"tone","name":"T","gainDB":"-6","muted":false)"),
             withSource(R"("kind":"tone","name":"T","gainDB":1e400,"muted":false)"),
             withSource(R"("kind":"tone","name":"T","gainDB":0,"muted":0)"),
             withSource(base + R"(,"deviceUID":5)"),
             withSource(base + R"(,"muteOriginal":"yes")"),
             withSource(base + R"(,"color":1.5)"),
             withSource(base + R"(,"color":true)"),
             withSource(base + R"(,"color":"3")"),
             withSource(base + R"(,"channels":[0,0.5])"),
             withSource(base + R"(,"channels":1)"),
             document(tone, R"({"kind":"tone","name":"R","gainDB":0,"muted":false})", "[]"),
             document(tone, R"({"kind":"recorder","name":"R","gainDB":0,"muted":false,"apps":["a",1]})",
                      "[]"),
             document(tone, R"({"kind":"recorder","name":"R","gainDB":0,"muted":false,"apps":"a"})", "[]"),
         })
        EXPECT_EQ(codec::decode(text), std::nullopt) << text;
}

TEST(PatchCodec, DeepNestingNeitherCrashesNorHidesAPatch) {
    // 200,000 brackets each way. The reader must fail without crashing, both when they balance and
    // when the text ends with all of them still open.
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    EXPECT_EQ(codec::decode(deep), std::nullopt);
    EXPECT_EQ(codec::decode(std::string(200'000, '[')), std::nullopt);
    // Deep in a key the reader does not know, it is ignored like any other unknown value.
    EXPECT_TRUE(codec::decode(R"({"sources":[],"outputs":[],"cables":[],"x":)" + deep + "}"));
}

TEST(PatchCodec, AGainWithoutAJsonFormIsNotWrittenAndBadTextIsReplaced) {
    // Infinity and NaN have no JSON number form, so encode gives nullopt for the whole patch
    // instead of writing a value that could not be read back.
    for (double gain : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        SavedPatch p = everyField();
        p.outputs[0].gainDB = gain;
        EXPECT_EQ(codec::encode(p), std::nullopt);
    }
    SavedPatch p;
    // A name holding bytes the test treats as bad text still encodes. Decoding gives back the name
    // with those bytes replaced, so one bad name does not lose the patch.
    p.sources.push_back({audiocore::MixSourceKind::tone, {}, {}, false, "Bad \xff name", 0, false, {}, {}});
    const auto text = codec::encode(p);
    ASSERT_TRUE(text);
    const auto back = codec::decode(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sources[0].name, "Bad \xef\xbf\xbd name");
}

} // namespace
