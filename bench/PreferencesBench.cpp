// What a save of the patch costs the main thread: the preference store, which keeps the value in memory
// and writes the file on its own thread, next to its peer, the synchronous QSettings write that every
// save made before (open the settings, set the value, sync: a new file written, flushed, synced and
// renamed under QSettings' lock file), in the same run, on the same 16 x 16 patch with every cable.
//
// - One save: the main thread's time per call, wall clock and CPU.
// - A slider drag: 100 saves in a row, each with the next gain, as the volume slider asks for them; the
//   main thread's time for the 100, and for the store how long after the last one the file holds it.
//
// Run it pinned to one core (taskset -c N); it prints the core. Pinned, the store's writer shares that
// core with the main thread, so its CPU time shows in the wall-clock figures.
#include "BenchPatch.h"
#include "RatioReport.h"

#include "PatchCodec.h"
#include "Preferences.h"

#include <QCoreApplication>
#include <QFileDevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using benchpatch::threadSeconds;

constexpr int kDragSteps = 100;

// The texts of a drag from 0 dB down, one per step.
const std::vector<std::string>& dragTexts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> out;
        for (int step = 0; step < kDragSteps; ++step)
            out.push_back(*router::PatchCodec::encode(benchpatch::bigPatch(-0.25 * step)));
        return out;
    }();
    return texts;
}

// ---------------------------------------------------------------------------------------------------
// The peer: how every save stored the patch before, a QSettings of the same JSON format per call.

bool readJson(QIODevice& device, QSettings::SettingsMap& map) {
    const QJsonDocument document = QJsonDocument::fromJson(device.readAll());
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue value = it.value();
        if (value.isObject() && value.toObject().value("data").isString())
            map.insert(it.key(),
                       QByteArray::fromBase64(value.toObject().value("data").toString().toLatin1()));
        else
            map.insert(it.key(), value.toVariant());
    }
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map) {
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value().typeId() == QMetaType::QByteArray)
            object.insert(it.key(),
                          QJsonObject{{"data", QString::fromLatin1(it.value().toByteArray().toBase64())}});
        else
            object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    }
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    auto* file = qobject_cast<QFileDevice*>(&device);
    return device.write(text) == text.size() && (!file || file->flush());
}

bool synchronousSave(const std::filesystem::path& file, const std::string& bytes) {
    static const QSettings::Format format = QSettings::registerFormat("json", readJson, writeJson);
    QSettings settings(QString::fromStdString(file.string()), format);
    settings.setValue("routerPatch", QByteArray::fromStdString(bytes));
    settings.sync();
    return settings.status() == QSettings::NoError;
}

// ---------------------------------------------------------------------------------------------------

struct Folder {
    QTemporaryDir dir;
    std::filesystem::path file(const char* name) const {
        return std::filesystem::path(dir.path().toStdString()) / name;
    }
};

Folder& folder() {
    static Folder made;
    return made;
}

// Saves with `save` per iteration, alternating two patches, and notes the main thread's CPU per save.
template <typename Save>
void saveEachIteration(benchmark::State& state, Save save) {
    const auto& texts = dragTexts();
    std::size_t n = 0;
    const double cpu = threadSeconds();
    for (auto _ : state)
        save(texts[n++ % 2]);
    const double perSave = (threadSeconds() - cpu) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.counters["cpu_us"] = perSave * 1e6;
    state.counters["saves_per_cpu_s"] = 1.0 / perSave;
}

void BM_Save_SynchronousQSettings(benchmark::State& state) {
    const auto file = folder().file("synchronous.json");
    saveEachIteration(state, [&](const std::string& text) { synchronousSave(file, text); });
}
BENCHMARK(BM_Save_SynchronousQSettings)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Save_Store(benchmark::State& state) {
    router::Preferences preferences(folder().file("store.json"));
    saveEachIteration(state, [&](const std::string& text) { preferences.setRouterPatch(text); });
    preferences.flush();
}
BENCHMARK(BM_Save_Store)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A drag of 100 steps per iteration; only the 100 saves are timed.
template <typename Save, typename Settle>
void dragEachIteration(benchmark::State& state, Save save, Settle settle) {
    const auto& texts = dragTexts();
    double cpu = 0, behind = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadSeconds();
        for (const std::string& text : texts)
            save(text);
        cpu += threadSeconds() - cpuStart;
        const auto saved = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(saved - start).count());
        settle();
        behind += std::chrono::duration<double>(std::chrono::steady_clock::now() - saved).count();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kDragSteps);
    state.counters["cpu_ms_per_drag"] = cpu / iterations * 1e3;
    state.counters["file_current_ms_after"] = behind / iterations * 1e3;
}

void BM_Drag_SynchronousQSettings(benchmark::State& state) {
    const auto file = folder().file("synchronous-drag.json");
    dragEachIteration(
        state, [&](const std::string& text) { synchronousSave(file, text); }, [] {});
}
BENCHMARK(BM_Drag_SynchronousQSettings)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_Drag_Store(benchmark::State& state) {
    router::Preferences preferences(folder().file("store-drag.json"));
    dragEachIteration(
        state, [&](const std::string& text) { preferences.setRouterPatch(text); },
        [&] { preferences.flush(); });
}
BENCHMARK(BM_Drag_Store)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return benchratios::runWithRatios(
        argc, argv,
        {
            {"one save, main thread wall clock: store / synchronous QSettings", "BM_Save_Store/real_time",
             "BM_Save_SynchronousQSettings/real_time"},
            {"one save, main thread CPU: store / synchronous QSettings", "BM_Save_Store/real_time",
             "BM_Save_SynchronousQSettings/real_time", 0, "saves_per_cpu_s"},
            {"100-step drag, main thread wall clock: store / synchronous QSettings",
             "BM_Drag_Store/iterations:10/manual_time",
             "BM_Drag_SynchronousQSettings/iterations:10/manual_time"},
        });
}
