// Pictures of the cards in their main states, made from a real patch on the simulated Mac, in a light and
// a dark palette, and of the cards' open menus, written into the build folder's pictures/ to be looked at
// and checked for what they must show.
#include "CardFixture.h"
#include "PictureChecks.h"

#include <Cards/AppTargets.h>
#include <Cards/RecorderControls.h>

#include <QHBoxLayout>

#include <gtest/gtest.h>

namespace router::test {
namespace {

#ifndef TOLVI_GALLERY_SUFFIX
#define TOLVI_GALLERY_SUFFIX ""
#endif

class CardPictures : public UserDevicesTest {
protected:
    void SetUp() override {
        UserDevicesTest::SetUp();
        preferences->setRecordingFolder(
            (std::filesystem::path(folder.path().toStdString()) / "Music" / "TOLVI Router").string());
    }
};

QWidget* columnOf(QHBoxLayout* row) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignTop);
    box->setFixedWidth(310);
    row->addWidget(box, 0, Qt::AlignTop);
    return box;
}

// The cards of `column` from top to bottom show `ids`, one under the other, each as wide as the column.
template <class Card>
void expectColumn(const QWidget& column, const std::vector<Uuid>& ids) {
    std::vector<const Card*> cards;
    for (const Card* card : column.findChildren<Card*>(Qt::FindDirectChildrenOnly))
        if (card->isVisible())
            cards.push_back(card);
    std::sort(cards.begin(), cards.end(), [](const Card* a, const Card* b) { return a->y() < b->y(); });
    ASSERT_EQ(cards.size(), ids.size()) << "a card for each";
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const QRect frame = cards[i]->geometry();
        if constexpr (std::is_same_v<Card, SourceCard>) {
            EXPECT_EQ(cards[i]->sourceId(), ids[i]) << "card " << i;
        } else {
            EXPECT_EQ(cards[i]->outputId(), ids[i]) << "card " << i;
        }
        EXPECT_EQ(frame.left(), 0) << "card " << i;
        EXPECT_EQ(frame.width(), column.width()) << "card " << i;
        if (i > 0) {
            EXPECT_GT(frame.top(), cards[i - 1]->geometry().bottom())
                << "card " << i << " overlaps the one above";
        }
    }
}

TEST_F(CardPictures, EveryKindOfCardInItsMainStates) {
    writeDevices();
    ready(R"({"sources":[
        {"kind":"device","deviceUID":"AppleUSBAudioEngine:Tolvi:Studio 8:2200000:1,2","name":"Studio 8 Interface","gainDB":-3.5,"muted":false,"channels":[2,3]},
        {"kind":"tone","name":"Test tone 440 Hz","gainDB":0,"muted":false},
        {"kind":"app","bundleID":"com.example.Recorder","name":"Recorder","muteOriginal":false,"gainDB":0,"muted":false},
        {"kind":"system","name":"Everything this Mac plays","muteOriginal":true,"gainDB":-6,"muted":false},
        {"kind":"device","deviceUID":"BuiltInMicrophoneDevice","name":"MacBook Pro Microphone","gainDB":-60,"muted":true}],
      "outputs":[
        {"kind":"device","deviceUID":"AppleUSBAudioEngine:Tolvi:Studio 8:2200000:1,2","name":"Studio 8 Interface","gainDB":0,"muted":false,"channels":[2,3]},
        {"kind":"device","deviceUID":")" +
          podcastUID() + R"(","name":"Podcast","gainDB":0,"muted":false,"apps":["com.example.VideoCall"]},
        {"kind":"device","deviceUID":")" +
          streamUID() + R"(","name":"Stream Mix","gainDB":0,"muted":false,"apps":["com.example.Music"]},
        {"kind":"device","deviceUID":"com.tolvi.audiobridge.device","name":"TOLVI Audio Bridge","gainDB":0,"muted":false},
        {"kind":"recorder","name":"Recorder","gainDB":0,"muted":false},
        {"kind":"recorder","name":"Recorder","gainDB":0,"muted":false},
        {"kind":"recorder","name":"Recorder","gainDB":0,"muted":false},
        {"kind":"device","deviceUID":"AppleUSBAudioEngine:Tolvi:USB Headset:1100000:1,2","name":"USB Headset","gainDB":-12,"muted":true}],
      "cables":[[1,0],[3,0],[4,0],[0,1],[1,2],[3,2],[0,4],[1,5],[0,6],[3,6],[1,7]]})");
    ASSERT_TRUE(h->processes().setRecording(callID, true));
    ASSERT_TRUE(h->objects().setDefaultDevice(true, bridgetest::mainUID));
    model->refreshDevices();
    model->refreshApps();

    // The recorders: one idle with a finished file, one recording, and one paused after an earlier file.
    const auto& outputs = model->snapshot().outputs;
    for (std::size_t r : {4, 5, 6})
        model->record(outputs.at(r).id);
    spin(200);
    model->stopRecording(outputs.at(4).id);
    model->stopRecording(outputs.at(6).id);
    model->record(outputs.at(6).id);
    model->engine().pauseRecording(outputs.at(6).id);
    // Live meters: a few blocks mixed since the last report.
    modelTick();
    spin(60);
    modelTick();

    auto* row = new QHBoxLayout;
    row->setSpacing(40);
    column->addLayout(row);
    QWidget* inputs = columnOf(row);
    QWidget* outputsColumn = columnOf(row);
    const auto sources = model->snapshot().sources;
    for (const auto& s : sources) {
        auto* card = new SourceCard(*model, grip(), inputs);
        inputs->layout()->addWidget(card);
        card->refresh(s, colorOf(s.id));
    }
    for (std::size_t i = 0; i < model->snapshot().outputs.size(); ++i) {
        auto status = model->snapshot().outputs[i];
        if (i == 0)
            status.underruns = 4; // a device that missed a few buffers
        if (i == 5)
            status.recordedSeconds = 307;
        if (i == 6)
            status.recordedSeconds = 3725;
        auto* card = new OutputCard(
            *model, desktop, [this](const Uuid& id) { return colorOf(id); }, grip(), outputsColumn);
        outputsColumn->layout()->addWidget(card);
        card->refresh(status);
        card->setHighlighted(i == 1);
    }

    for (const auto& [name, palette] :
         {std::pair{"light", lightPalette()}, std::pair{"dark", darkPalette()}}) {
        window.setPalette(palette);
        window.resize(window.sizeHint());
        showAndSettle(window);
        SCOPED_TRACE(name);
        const auto picture = Picture::saved(window, QString("cards-%1%2").arg(name, TOLVI_GALLERY_SUFFIX));
        // The inputs on the left and the outputs on the right, in the patch's order, each card painted
        // whole where it is, with its texts, symbols, meters, chips and controls in the palette's colours.
        std::vector<Uuid> sourceIds, outputIds;
        for (const auto& s : model->snapshot().sources)
            sourceIds.push_back(s.id);
        for (const auto& o : model->snapshot().outputs)
            outputIds.push_back(o.id);
        expectColumn<SourceCard>(*inputs, sourceIds);
        expectColumn<OutputCard>(*outputsColumn, outputIds);
        EXPECT_LT(inputs->geometry().right(), outputsColumn->geometry().left());
        expectWidgetsPainted(picture, window, palette);
        expectClearEdges(picture, 12, palette.color(QPalette::Window), "the cards");
        expectNothingBlack(picture, "the cards");
    }

    // The menus of the input card with channels and of the feeding virtual device.
    for (const auto& [name, palette] :
         {std::pair{"light", lightPalette()}, std::pair{"dark", darkPalette()}}) {
        window.setPalette(palette);
        settle();
        auto* source = inputs->findChildren<SourceCard*>().at(0);
        QMenu* menu = openMenu(*source);
        ASSERT_TRUE(menu);
        QMenu* channels = openSubmenu(*menu, "Channels");
        ASSERT_TRUE(channels);
        menu->setPalette(palette);
        channels->setPalette(palette);
        SCOPED_TRACE(name);
        expectMenu(Picture::saved(*menu, QString("card-menu-input-%1%2").arg(name, TOLVI_GALLERY_SUFFIX)),
                   *menu, palette);
        expectMenu(
            Picture::saved(*channels, QString("card-menu-channels-%1%2").arg(name, TOLVI_GALLERY_SUFFIX)),
            *channels, palette);
        menu->close();
        settle();

        auto* podcast = outputsColumn->findChildren<OutputCard*>().at(1);
        menu = openMenu(*podcast);
        ASSERT_TRUE(menu);
        menu->setPalette(palette);
        expectMenu(Picture::saved(*menu, QString("card-menu-output-%1%2").arg(name, TOLVI_GALLERY_SUFFIX)),
                   *menu, palette);
        menu->close();
        settle();
    }
}

} // namespace
} // namespace router::test
