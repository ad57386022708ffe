// Guidance Volume: the slider and mute transitions, what OK and Cancel store, and
// the test word heard at the slider's level, or not at all while muted.
#include "pathlume/shell/volume_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/voice/voice_prompt.h"
#include "platform/audio/audio.h"
#include "tests/shell/option_dialog_fixture.h"

namespace shell_test {
namespace {

using VolumeDialogTest = OptionDialogTest;

// Each case loads a stored word and a mute flag, applies its steps, and then checks the slider,
// the word Accept returns, and the mute state. The word's low half is the level (0x12345678 shows
// 0x5678), and Accept writes the level into both halves. A stored 0 shows 65535 and is accepted as
// 0xFFFFFFFF.
TEST_F(VolumeDialogTest, SliderAndMuteTransitions) {
    // The kDragTo steps set the slider field directly, as a drag of the control would, without
    // calling any VolumeControl method; kMuteButton calls ToggleMute(true).
    enum Op { kMuteButton, kLouder, kSofter, kDragTo1, kDragTo5000, kDragTo60000 };
    struct Case {
        const char* label;
        DWORD stored;
        bool muted;
        std::vector<Op> ops;
        bool mutedAfter;  // once OK took the slider
        int sliderAfter;
        DWORD accepted;  // the word OK stores
    };
    // Louder and Softer move by 0x2000: 0x3000 becomes 0x5000 or 0x1000, and unmuting from level 1
    // gives 1 + 8192 = 8193. A level below one step (5000) goes back on Softer to the kept 0x3000.
    // Muting shows slider 1 but keeps the level: 5000 | 5000 << 16 is 0x13881388. Two Softer
    // presses from 0x2000 end muted with level 1 stored.
    const Case cases[] = {
        {"opened and accepted", 0x40004000, false, {}, false, 0x4000, 0x40004000},
        {"halves that differ take the low one", 0x12345678, false, {}, false, 0x5678, 0x56785678},
        {"no override shows the top", 0, false, {}, false, 65535, 0xFFFFFFFF},
        {"opened muted", 0x40004000, true, {}, true, 1, 0x40004000},
        {"slider at its minimum mutes, keeping the level",
         0x30003000,
         false,
         {kDragTo1},
         true,
         1,
         0x30003000},
        {"mute keeps the slider's level",
         0x30003000,
         false,
         {kDragTo5000, kMuteButton},
         true,
         1,
         5000 | 5000u << 16},
        {"unmute by the button from level 1",
         0x00010001,
         true,
         {kMuteButton},
         false,
         8193,
         8193 | 8193u << 16},
        {"louder", 0x30003000, false, {kLouder}, false, 0x5000, 0x50005000},
        {"louder unmutes first", 0x30003000, true, {kLouder}, false, 0x5000, 0x50005000},
        {"louder stops at the top",
         0x30003000,
         false,
         {kDragTo60000, kLouder},
         false,
         65535,
         0xFFFFFFFF},
        {"softer", 0x30003000, false, {kSofter}, false, 0x1000, 0x10001000},
        {"softer below a step goes to the kept level",
         0x30003000,
         false,
         {kDragTo5000, kSofter},
         false,
         0x3000,
         0x30003000},
        {"softer at level 1 mutes", 0x00010001, false, {kSofter}, true, 1, 0x00010001},
        {"softer from the bottom step mutes",
         0x20002000,
         false,
         {kSofter, kSofter},
         true,
         1,
         0x00010001},
        {"a level past the top stored as the top",
         0x30003000,
         false,
         {kDragTo60000, kLouder, kDragTo1},
         true,
         1,
         0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        // The store replaces every option bit and leaves only the mute bit matching c.muted, so
        // the check after Accept sees only what this case's steps wrote.
        g_options.store(c.muted ? kOptionVoiceMuted : 0);
        VolumeControl volume;
        volume.Load(c.stored, c.muted);
        for (Op op : c.ops) {
            switch (op) {
                case kMuteButton:
                    volume.ToggleMute(true);
                    break;
                case kLouder:
                    volume.Louder();
                    break;
                case kSofter:
                    volume.Softer();
                    break;
                case kDragTo1:
                    volume.slider = 1;
                    break;
                case kDragTo5000:
                    volume.slider = 5000;
                    break;
                case kDragTo60000:
                    volume.slider = 60000;
                    break;
            }
        }
        // The slider is read before Accept so that the check shows the result of the steps alone.
        EXPECT_EQ(volume.slider, c.sliderAfter) << c.label;
        EXPECT_EQ(volume.Accept(), c.accepted) << c.label;
        // The field's comment makes mute state count only once OK takes the slider, so a slider
        // dragged to 1 reads as muted only here, after Accept.
        EXPECT_EQ(volume.muted, c.mutedAfter) << c.label;
        // The global option bit must match the control's mute state, so the control writes its
        // mute state through to the shared options.
        EXPECT_EQ((g_options.load() & kOptionVoiceMuted) != 0, c.mutedAfter) << c.label;
    }
}

// OK stores the level for the voice; a mute made on the screen is saved at once,
// even when the screen is then cancelled; Home cancels and asks for the map.
TEST_F(VolumeDialogTest, WhatOkAndCancelStore) {
    // Only the mute bit is cleared, and the other option bits stay as the fixture left them.
    g_options.store(g_options.load() & ~kOptionVoiceMuted);
    // With this word the dialog opens with the slider at 0x4000.
    RegSetDword(HKEY_CURRENT_USER, kSettingsKey, u"VolOvr", 0x40004000);
    EXPECT_EQ(Run<CGuidanceVolumeDlg>(
                  [](CGuidanceVolumeDlg& d) {
                      EXPECT_EQ(d.m_slider.GetPos(), 0x4000);
                      // Control 601 is the softer key, and one press moves the slider by one
                      // 0x2000 step.
                      Press(d, 601);
                      EXPECT_EQ(d.m_slider.GetPos(), 0x2000);
                      Press(d, IDOK);
                  },
                  view_),
              IDOK);
    // OK stores the doubled word in both the registry value and the in-memory override that the
    // voice reads.
    EXPECT_EQ(RegGetDword(HKEY_CURRENT_USER, kSettingsKey, u"VolOvr", 0), 0x20002000u);
    EXPECT_EQ(g_volumeOverride.load(), 0x20002000u);

    EXPECT_EQ(Run<CGuidanceVolumeDlg>(
                  [](CGuidanceVolumeDlg& d) {
                      // Control 614 is the mute button, and its caption switching to "UnMute"
                      // shows that the press took effect.
                      Press(d, 614);
                      CString caption;
                      d.m_mute.GetWindowText(caption);
                      EXPECT_EQ(caption.Str(), u"UnMute");
                      Press(d, IDCANCEL);
                  },
                  view_),
              IDCANCEL);
    // Even though the dialog was cancelled, the mute is saved in both the options word and the
    // registry's Options value. The level stays at the 0x20002000 that the first run stored.
    EXPECT_TRUE(g_options.load() & kOptionVoiceMuted);
    EXPECT_TRUE(RegGetDword(HKEY_CURRENT_USER, kSettingsKey, u"Options", 0) & kOptionVoiceMuted);
    EXPECT_EQ(g_volumeOverride.load(), 0x20002000u);

    // The counter is reset so that the check below counts only the Home press made in this run.
    g_homeKeyPressed.store(0);
    // The Home key is posted from inside the dialog's run, and the dialog ends with IDCANCEL.
    EXPECT_EQ(Run<CGuidanceVolumeDlg>([](CGuidanceVolumeDlg&) { platform::PostKeyPress(VK_HOME); },
                                      view_),
              IDCANCEL);
    EXPECT_EQ(g_homeKeyPressed.load(), 1u);
}

// The louder and softer keys show their sign, which stands at the disc's edge where
// the face's white is the key colour: a sign in white alone vanished beside the disc.
TEST_F(VolumeDialogTest, TheKeysShowTheirSigns) {
    Run<CGuidanceVolumeDlg>(
        [](CGuidanceVolumeDlg& d) {
            // The window is painted first so that the screen pixels read below show the keys.
            d.UpdateWindow();
            HDC screen = ::GetDC(nullptr);
            for (int id : {599, 601}) {
                CRect face;
                d.GetDlgItem(id)->GetWindowRect(&face);
                // Dark pixels beyond the disc's rim (15 of the face's 32 units from its
                // middle) belong to the sign.
                int sign = 0;
                for (int y = face.top; y < face.bottom; ++y) {
                    for (int x = face.left; x < face.right; ++x) {
                        // Each pixel's centre is mapped onto a 32-unit square from -16 to 16. For
                        // example, on a 64-pixel key the last column gives 63.5 * 32 / 64 - 16 =
                        // 15.75.
                        const double u = (x + 0.5 - face.left) * 32 / face.Width() - 16;
                        const double v = (y + 0.5 - face.top) * 32 / face.Height() - 16;
                        const COLORREF c = GetPixel(screen, x, y);
                        // Only the corners beyond radius 16.2 are counted. A channel sum under 384
                        // (an average below 128) counts as dark.
                        if (std::hypot(u, v) > 16.2 &&
                            GetRValue(c) + GetGValue(c) + GetBValue(c) < 384)
                            ++sign;
                    }
                }
                EXPECT_GT(sign, 0) << "key " << id << " shows no sign beside its disc";
            }
            ::ReleaseDC(nullptr, screen);
            Press(d, IDCANCEL);
        },
        view_);
}

// The test word is played at the slider's level and the device's level comes back;
// while muted nothing is played.
TEST_F(VolumeDialogTest, TestPlaysTheWordAtTheSlidersLevelUnlessMuted) {
    // The word is 1600 samples at 16000 Hz, which is a tenth of a second, each at the constant
    // level kLoud.
    constexpr int16_t kLoud = 16000;
    platform::WaveData word;
    word.rate = 16000;
    word.channels = 1;
    word.samples.assign(1600, kLoud);
    const std::vector<uint8_t> bytes = platform::MakeWave(word);
    // The word is written as Snd/dest.wav under the install folder, the file the test button is
    // expected to play.
    std::ofstream(InstallFolder() / "Snd" / "dest.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    g_speexPrompts.store(0);
    // The device volume starts at full, so the check at the end can show that the dialog restored
    // it.
    waveOutSetVolume(nullptr, 0xFFFFFFFF);

    for (const bool muted : {false, true}) {
        const std::filesystem::path wav = roots_.base() / (muted ? "muted.wav" : "heard.wav");
        g_options.store(muted ? g_options.load() | kOptionVoiceMuted
                              : g_options.load() & ~kOptionVoiceMuted);
        // This sets the level to 0x4000, a quarter of full scale.
        RegSetDword(HKEY_CURRENT_USER, kSettingsKey, u"VolOvr", 0x40004000);
        ASSERT_TRUE(platform::StartAudioCapture(wav));
        Run<CGuidanceVolumeDlg>(
            [](CGuidanceVolumeDlg& d) {
                // Control 613 is the test button, and Cancel then closes the dialog without
                // storing anything.
                Press(d, 613);
                Press(d, IDCANCEL);
            },
            view_);
        platform::StopAudioCapture();
        std::ifstream in(wav, std::ios::binary);
        const std::vector<uint8_t> captured((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
        const std::optional<platform::WaveData> heard = platform::ParseWave(captured);
        ASSERT_TRUE(heard.has_value());
        int16_t peak = 0;
        for (int16_t sample : heard->samples)
            peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(sample)));
        if (muted) {
            EXPECT_EQ(peak, 0);
        } else {
            // The expected peak is 16000 * 0x4000 / 65535, about 4000.06, within 200.
            EXPECT_NEAR(peak, kLoud * 0x4000 / 65535.0, 200);
        }
        DWORD volume = 0;
        // Whether the word was heard or muted, the device volume must be back at its full value.
        waveOutGetVolume(nullptr, &volume);
        EXPECT_EQ(volume, 0xFFFFFFFFu);
    }
}

}  // namespace
}  // namespace shell_test
