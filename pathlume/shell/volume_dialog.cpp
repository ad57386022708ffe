/*
 * A full-screen dialog sets the guidance volume override, kept in "VolOvr" and g_volumeOverride,
 * together with the voice-muted option flag. VolumeControl holds the slider position, a kept level
 * and the mute state. Each button handler first copies the slider into the control, then lets
 * Louder, Softer or ToggleMute change the control, and ShowState writes the result back to the
 * slider and the mute caption. OK packs the accepted level into both halves of a DWORD before
 * storing it. Test briefly sets the device volume to the slider's level to play a sample prompt.
 */
#include "pathlume/shell/volume_dialog.h"

#include <algorithm>
#include <mutex>

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/shell/dialog_parts.h"
#include "pathlume/voice/speex_player.h"
#include "pathlume/voice/voice_prompt.h"
#include "platform/audio/audio.h"
#include "platform/user/controls.h"
#include "platform/user/dialogs.h"

namespace {

enum : WORD {
    kLouder = 599,
    kSofter = 601,
    kTest = 613,
    kMute = 614,
};

constexpr UINT kLouderFace = 128;
constexpr UINT kSofterFace = 129;
constexpr UINT kMuteFace = 143;
constexpr UINT kTestFace = 144;
constexpr UINT kStringMute = 6075;
constexpr UINT kStringUnmute = 6165;
constexpr UINT kFirstCommand = 500;
constexpr UINT kLastCommand = 999;
// The test word is heard at the slider's level before the device's level returns.
constexpr DWORD kTestTailMs = 250;

// The level that Softer produces from a slider one below kStep: the result -1 wraps to this value.
constexpr uint32_t kLevelUnderflow = 0xFFFFFFFF;

// Positions are QVGA pixels.
constexpr ScreenItem kGuidanceVolumeItems[] = {
    {kSofter, u"", 8, 120, 32, 32},
    {CGuidanceVolumeDlg::kSliderId, u"Slider2", 44, 120, 152, 32, ScreenItem::kTrackbar},
    {kLouder, u"", 200, 120, 32, 32},
    {kTest, u"Test", 30, 190, 64, 26},
    {kMute, u"Mute", 146, 190, 64, 26},
    {IDOK, u"OK", 16, 284, 64, 26},
    {IDCANCEL, u"X", 196, 282, 29, 29}};

void RegisterGuidanceVolumeTemplate() {
    RegisterScreenTemplate(kGuidanceVolumeTemplateId, u"Guidance Volume", kGuidanceVolumeItems);
}

std::once_flag g_volumeTemplate;

}  // namespace

// ---- The control -----------------------------------------------------------------

void VolumeControl::Load(DWORD volume, bool mutedNow) {
    muted = mutedNow;
    // Halves that differ: the left (low) one counts.
    level = LOWORD(volume);
    // Decided: no override (0) shows the slider at its top, the device's own level,
    // because at its bottom an OK that changed nothing would mute guidance.
    if (level == 0)
        level = kSliderMax;
    // While muted, the slider sits at its bottom and level keeps the volume that unmuting
    // restores.
    SetSlider(muted ? kSliderMin : static_cast<int64_t>(level));
}

void VolumeControl::SetSlider(int64_t position) {
    slider = static_cast<int>(std::clamp<int64_t>(position, kSliderMin, kSliderMax));
}

void VolumeControl::ToggleMute(bool fromButton) {
    ToggleOptionFlag(kOptionVoiceMuted);
    if (muted) {
        muted = false;
        // Unmuting by the button from a near-silent level raises it by one step. From
        // kLevelUnderflow the addition wraps to kStep - 1, and SetSlider clamps the result.
        if (fromButton && (level == 1 || level == kLevelUnderflow))
            level += kStep;
        SetSlider(static_cast<int32_t>(level));
    } else {
        muted = true;
        // Muting remembers the slider's position so that the next unmute returns to it.
        level = static_cast<uint32_t>(slider);
        SetSlider(0);
    }
}

void VolumeControl::Louder() {
    if (muted)
        ToggleMute(false);
    // The level may pass kSliderMax here, since only the slider is clamped; Accept clamps it
    // later.
    level = static_cast<uint32_t>(slider + kStep);
    SetSlider(static_cast<int32_t>(level));
}

void VolumeControl::Softer() {
    if (muted && level > 1)
        ToggleMute(false);
    // Only a slider at kStep - 1 or above computes a new level. At exactly kStep - 1 the result
    // wraps to kLevelUnderflow, which the next check treats as silence.
    if (slider >= kStep - 1)
        level = static_cast<uint32_t>(slider - kStep);
    SetSlider(static_cast<int32_t>(level));
    // Stepping down to 1 or below mutes, and ToggleMute then keeps the current slider as the
    // level.
    if (!muted && (level == 1 || level == kLevelUnderflow))
        ToggleMute(false);
}

DWORD VolumeControl::Accept() {
    uint32_t accepted;
    // A slider above its bottom means unmuted at that position. At the bottom the kept level is
    // stored, so unmuting later restores it.
    if (slider > kSliderMin) {
        muted = false;
        g_options.fetch_and(~kOptionVoiceMuted);
        accepted = static_cast<uint32_t>(slider);
    } else {
        muted = true;
        g_options.fetch_or(kOptionVoiceMuted);
        accepted = level;
    }
    // A kept level past the slider's end (raised by Louder, then the slider dragged
    // down) would spill into the other half of the word.
    accepted = std::clamp<uint32_t>(accepted, 1, kSliderMax);
    // The level goes to both channels; for example, 0x4000 becomes 0x40004000.
    return accepted | accepted << 16;
}

// ---- The dialog ------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CGuidanceVolumeDlg, CFullScreenDialog)
ON_COMMAND(kMute, OnMute)
ON_COMMAND(kLouder, OnLouder)
ON_COMMAND(kSofter, OnSofter)
ON_COMMAND(kTest, OnTest)
ON_COMMAND_RANGE(kFirstCommand, kLastCommand, OnOtherCommand)
END_MESSAGE_MAP()

CGuidanceVolumeDlg::CGuidanceVolumeDlg(CWnd* parent)
    : CFullScreenDialog(kGuidanceVolumeTemplateId, parent, TakenKeys::kEscapeAndHome, true) {
    // Registers the shared screen template the first time any dialog is built, before the dialog
    // is created from it.
    std::call_once(g_volumeTemplate, RegisterGuidanceVolumeTemplate);
}

void CGuidanceVolumeDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    BindControls(dx, {{kMute, &m_mute},
                      {kTest, &m_test},
                      {kLouder, &m_louder},
                      {kSofter, &m_softer},
                      {IDOK, &m_ok},
                      {IDCANCEL, &m_cancel},
                      {kSliderId, &m_slider}});
}

BOOL CGuidanceVolumeDlg::OnInitDialog() {
    BeginScreen();
    PlaceScreenItems(*this, kGuidanceVolumeItems);
    SetFace(m_test, kTestFace);
    SetFace(m_mute, kMuteFace);
    SetFace(m_louder, kLouderFace);
    SetFace(m_softer, kSofterFace);
    SetFace(m_ok, kFaceOk);
    SetFace(m_cancel, kFaceCloseKey);
    m_storedValue =
        RegGetDword(HKEY_CURRENT_USER, kSettingsKey, u"VolOvr", g_volumeOverride.load());
    m_slider.SetRange(VolumeControl::kSliderMin, VolumeControl::kSliderMax, FALSE);
    // The mute state comes from the global option flags, not from the stored value.
    m_volume.Load(m_storedValue, (g_options.load() & kOptionVoiceMuted) != 0);
    ShowState();
    FinishScreen();
    return TRUE;
}

void CGuidanceVolumeDlg::ReadSlider() {
    // Run before each action so that a drag made since the last button is counted.
    m_volume.slider = m_slider.GetPos();
}

void CGuidanceVolumeDlg::ShowState() {
    m_slider.SetPos(m_volume.slider);
    const std::u16string caption = m_volume.muted ? LoadResStringOr(kStringUnmute, u"UnMute")
                                                  : LoadResStringOr(kStringMute, u"Mute");
    m_mute.SetWindowText(caption.c_str());
    m_mute.Invalidate(FALSE);
}

void CGuidanceVolumeDlg::OnMute() {
    ReadSlider();
    m_volume.ToggleMute(true);
    ShowState();
}

void CGuidanceVolumeDlg::OnLouder() {
    ReadSlider();
    m_volume.Louder();
    ShowState();
}

void CGuidanceVolumeDlg::OnSofter() {
    ReadSlider();
    m_volume.Softer();
    ShowState();
}

void CGuidanceVolumeDlg::OnTest() {
    ReadSlider();
    if (m_volume.muted)
        return;
    DWORD saved = 0;
    // Saves the device's volume so that the test does not change it for later prompts.
    waveOutGetVolume(nullptr, &saved);
    const DWORD level = static_cast<DWORD>(m_volume.slider);
    waveOutSetVolume(nullptr, level | level << 16);
    {
        CVoicePrompt prompt;
        WCHAR path[MAX_PATH] = {};
        prompt.BuildFileName(u"dest", path);
        // An empty name plays nothing, but the device volume is still restored afterwards.
        if (path[0]) {
            if (g_speexPrompts.load())
                PlaySpeexFile(path);
            else
                sndPlaySoundW(path, 0);
        }
    }
    Sleep(kTestTailMs);
    waveOutSetVolume(nullptr, saved);
}

void CGuidanceVolumeDlg::OnOtherCommand(UINT id) {
    // Any other command from 500 to 999 closes the dialog and returns its id.
    EndDialog(static_cast<int>(id));
}

void CGuidanceVolumeDlg::OnOK() {
    ReadSlider();
    const DWORD value = m_volume.Accept();
    RegSetDword(HKEY_CURRENT_USER, kSettingsKey, u"VolOvr", value);
    g_volumeOverride.store(value);
    EndDialog(IDOK);
}

int RunGuidanceVolumeDialog(CWnd* parent) {
    CGuidanceVolumeDlg dialog(parent);
    return static_cast<int>(dialog.DoModal());
}
