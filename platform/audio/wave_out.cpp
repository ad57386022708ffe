// Wave-out devices: one thread per open device plays its buffers at real-time
// pace on the platform clock and reports each one done in order.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "platform/audio/audio_internal.h"
#include "platform/kernel/kernel.h"

namespace platform {
namespace {

// Shared by every device and handle: the low word is the left gain and the high word the right,
// each out of 0xFFFF. The all-ones value skips scaling entirely.
std::atomic<DWORD> g_volume{0xFFFFFFFF};
// Read only in waveOutOpen, so a factory set later reaches only devices opened after it.
std::atomic<AudioOutputFactory> g_outputFactory{nullptr};

// The handle given out is this object's address, and it stays valid from open until waveOutClose
// joins the thread and deletes it. The queue, the reset counters, closing and threadId are guarded
// by mutex.
struct WaveDevice {
    WAVEFORMATEX format{};
    LPWAVECALLBACK callback = nullptr;
    DWORD_PTR instance = 0;
    bool wake = false;  // under WaitLock(): new work, a reset or the close
    std::thread thread;
    std::thread::id threadId;  // under mutex
    // Null when there is no factory, when Open fails or after a failed Write. Buffers are then
    // still paced on the clock and captured.
    std::unique_ptr<AudioOutput> output;
    CaptureCursor capture;

    std::mutex mutex;
    std::condition_variable resetDone;
    // Headers in write order. The front one is playing, and each header stays here until it is
    // completed, which is why close refuses a non-empty queue.
    std::deque<LPWAVEHDR> queue;
    // Each waveOutReset raises resetsAsked and waits until resetsServed reaches its own number.
    // The thread serves every reset asked so far in one flush: if asked goes from 3 to 5 before
    // the thread looks, it sets served to 5 and both waiters wake.
    uint64_t resetsAsked = 0;
    uint64_t resetsServed = 0;
    // Set only when the queue is empty. The thread leaves its loop when it finds it set with
    // nothing queued.
    bool closing = false;

    // Pacing, on the device thread only: the current stream of back-to-back
    // buffers started at streamStart and has framesInStream frames by now. A
    // buffer queued before the one ahead of it finished plays right after it,
    // whenever the thread gets round to it; one written to an idle device starts
    // a new stream.
    bool idle = true;
    // The header already handed to StartBuffer, so that waking early and looping never starts the
    // same buffer twice.
    LPWAVEHDR playing = nullptr;
    uint64_t streamStart = 0;
    uint64_t framesInStream = 0;
    // Platform-clock millisecond time at which the playing buffer has been heard, rounded up.
    uint64_t playingEnd = 0;
};

std::mutex g_devicesMutex;
std::set<WaveDevice*> g_devices;

// The caller holds g_devicesMutex. An unknown or closed handle is looked up as a set key only and
// yields null.
WaveDevice* FindDevice(HWAVEOUT handle) {
    auto* device = reinterpret_cast<WaveDevice*>(handle);
    return g_devices.count(device) ? device : nullptr;
}

// A null handle stands for the device as a whole, so the volume calls accept it.
bool IsDeviceZeroOrOpen(HWAVEOUT handle) {
    std::lock_guard lock(g_devicesMutex);
    return !handle || FindDevice(handle);
}

// The open device of the handle, with a header the size of WAVEHDR.
MMRESULT CheckHeaderCall(HWAVEOUT handle, LPWAVEHDR header, UINT headerSize, WaveDevice** device) {
    *device = FindDevice(handle);
    if (!*device) {
        return MMSYSERR_INVALHANDLE;
    }
    if (!header || headerSize < sizeof(WAVEHDR)) {
        return MMSYSERR_INVALPARAM;
    }
    return MMSYSERR_NOERROR;
}

// Callers hold neither lock while calling this, so the callback may itself write, reset or prepare
// on the device.
void Notify(WaveDevice& device, UINT message, DWORD_PTR param1) {
    if (device.callback) {
        device.callback(reinterpret_cast<HWAVEOUT>(&device), message, device.instance, param1, 0);
    }
}

void Complete(WaveDevice& device, const std::vector<LPWAVEHDR>& headers) {
    for (LPWAVEHDR header : headers) {
        // The flags change before the callback runs, so the callback can unprepare or rewrite the
        // same header at once.
        header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        Notify(device, WOM_DONE, reinterpret_cast<DWORD_PTR>(header));
    }
}

int16_t Scale(int16_t sample, double gain) {
    // The gain is from 0 to 1, so the rounded product stays in range: 1000 at gain 0.5 gives 500.
    return static_cast<int16_t>(std::lround(sample * gain));
}

// Sets the time at which the buffer has been heard and hands it, after the volume,
// to the capture and the output.
void StartBuffer(WaveDevice& device, LPWAVEHDR header) {
    const WAVEFORMATEX& f = device.format;
    // A trailing partial block is dropped: with nBlockAlign 4, a 1023-byte buffer plays 1020
    // bytes, which is 255 frames.
    const size_t bytes = header->dwBufferLength - header->dwBufferLength % f.nBlockAlign;
    std::vector<int16_t> samples;
    WidenSamples(f, reinterpret_cast<const uint8_t*>(header->lpData), bytes, samples);
    const DWORD volume = g_volume.load();
    // For example, volume 0x8000FFFF gives a left gain of 1.0 and a right gain of 0x8000/65535,
    // about 0.5.
    const double left = LOWORD(volume) / 65535.0;
    const double right = HIWORD(volume) / 65535.0;
    if (volume != 0xFFFFFFFF) {
        // Mono has one gain for both channels, the average of the two.
        if (f.nChannels == 1) {
            const double gain = (left + right) / 2.0;
            for (int16_t& s : samples) {
                s = Scale(s, gain);
            }
        } else {
            // Samples are interleaved left, right. The i + 1 bound leaves an odd last sample
            // unscaled rather than reading past the end.
            for (size_t i = 0; i + 1 < samples.size(); i += 2) {
                samples[i] = Scale(samples[i], left);
                samples[i + 1] = Scale(samples[i + 1], right);
            }
        }
    }
    const size_t frames = samples.size() / f.nChannels;
    // The time is taken before the buffer is handed on: what the capture holds has its
    // end already set, and a slow output write does not put the end off.
    if (device.idle) {
        device.idle = false;
        device.streamStart = ClockMilliseconds();
        device.framesInStream = 0;
    }
    device.framesInStream += frames;
    // The end is taken from the stream start and the total frame count, so rounding never
    // accumulates across buffers. At 44100 Hz, 1000 frames gives (1000000 + 44099) / 44100 = 23
    // ms, rounded up from 22.7.
    device.playingEnd = device.streamStart +
                        (device.framesInStream * 1000 + f.nSamplesPerSec - 1) / f.nSamplesPerSec;
    CaptureSamples(samples.data(), frames, static_cast<int>(f.nSamplesPerSec), f.nChannels,
                   device.capture);
    // A failed write drops the output for good, while pacing and capture continue.
    if (device.output && !device.output->Write(samples.data(), frames)) {
        device.output.reset();
    }

    device.playing = header;
}

void Wake(WaveDevice& device) {
    // The flag is set under the same lock that WaitForWork checks it under, so a wake sent just
    // before the thread sleeps is not lost.
    std::lock_guard lock(WaitLock());
    device.wake = true;
    NotifyWaitersLocked();
}

// Sleeps on the platform clock until the deadline (UINT64_MAX: none) or a wake.
void WaitForWork(WaveDevice& device, uint64_t deadline) {
    std::unique_lock lock(WaitLock());
    while (!device.wake && ClockMilliseconds() < deadline) {
        WaitForClockLocked(lock, deadline);
    }
    // Clearing the flag consumes the wake: one wake ends one wait, and a wake sent while the
    // thread was busy makes its next wait return at once.
    device.wake = false;
}

void DeviceThread(WaveDevice* devicePointer) {
    WaveDevice& device = *devicePointer;
    {
        std::lock_guard lock(device.mutex);
        // Set before WOM_OPEN so that reset and close, when called from any callback, can tell
        // they are on this thread.
        device.threadId = std::this_thread::get_id();
    }
    Notify(device, WOM_OPEN, 0);
    for (;;) {
        std::vector<LPWAVEHDR> finished;
        LPWAVEHDR front = nullptr;
        {
            std::unique_lock lock(device.mutex);
            // A reset is handled before anything else. It completes every queued header, the
            // playing one included, and marks the device idle so that the next write starts a new
            // stream.
            if (device.resetsAsked != device.resetsServed) {
                finished.assign(device.queue.begin(), device.queue.end());
                device.queue.clear();
                device.playing = nullptr;
                device.idle = true;
                const uint64_t asked = device.resetsAsked;
                // The lock is dropped around the callbacks, which may call waveOutWrite and take
                // this mutex.
                lock.unlock();
                Complete(device, finished);
                lock.lock();
                // The snapshot is stored, not the current count, so a reset asked during Complete
                // is still served on the next pass.
                device.resetsServed = asked;
                device.resetDone.notify_all();
                continue;
            }
            if (device.queue.empty()) {
                if (device.closing) {
                    break;
                }
                // An empty queue ends the stream, so a later write restarts the timing from the
                // clock instead of catching up.
                device.idle = true;
            } else {
                front = device.queue.front();
            }
        }
        if (!front) {
            WaitForWork(device, UINT64_MAX);
            continue;
        }
        if (front != device.playing) {
            StartBuffer(device, front);
        }
        if (ClockMilliseconds() < device.playingEnd) {
            // Any wake, from a write, a reset or a close, cuts the wait short. The loop then
            // rechecks resets before completing anything.
            WaitForWork(device, device.playingEnd);
            continue;
        }
        {
            std::lock_guard lock(device.mutex);
            // The lock was released while waiting: a reset, or a reset from a callback that
            // cleared the queue directly, may have removed front, and then the loop starts over.
            if (device.resetsAsked != device.resetsServed || device.queue.empty() ||
                device.queue.front() != front) {
                continue;
            }
            device.queue.pop_front();
            device.playing = nullptr;
        }
        Complete(device, {front});
    }
    // The output is closed on this thread after the last buffer, and WOM_CLOSE follows it.
    if (device.output) {
        device.output->Close();
        device.output.reset();
    }
    Notify(device, WOM_CLOSE, 0);
}

}  // namespace

void SetAudioOutputFactory(AudioOutputFactory factory) {
    g_outputFactory.store(factory);
}

}  // namespace platform

using platform::WaveDevice;

UINT waveOutGetNumDevs() {
    // There is one device, with id 0.
    return 1;
}

MMRESULT waveOutOpen(LPHWAVEOUT handle, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags) {
    if (!handle || !format) {
        return MMSYSERR_INVALPARAM;
    }
    *handle = nullptr;
    if (deviceId != WAVE_MAPPER && deviceId != 0) {
        return MMSYSERR_BADDEVICEID;
    }
    const DWORD callbackType = flags & CALLBACK_TYPEMASK;
    // Only the null and function callback types are accepted. Any other bit in flags is rejected.
    if ((flags & ~CALLBACK_TYPEMASK) != 0 ||
        (callbackType != CALLBACK_NULL && callbackType != CALLBACK_FUNCTION)) {
        return MMSYSERR_INVALFLAG;
    }
    if (!platform::IsPlayableFormat(*format)) {
        return WAVERR_BADFORMAT;
    }
    auto* device = new WaveDevice;
    device->format = *format;
    if (callbackType == CALLBACK_FUNCTION) {
        device->callback = reinterpret_cast<LPWAVECALLBACK>(callback);
        device->instance = instance;
    }
    if (auto factory = platform::g_outputFactory.load()) {
        device->output = factory();
        // If Open fails, the output is dropped, but the open still succeeds and plays on the clock
        // alone.
        if (device->output &&
            !device->output->Open(static_cast<int>(format->nSamplesPerSec), format->nChannels)) {
            device->output.reset();
        }
    }
    {
        std::lock_guard lock(platform::g_devicesMutex);
        // The device is in the set before the thread starts, so calls from the WOM_OPEN callback
        // find it.
        platform::g_devices.insert(device);
    }
    device->thread = std::thread(platform::DeviceThread, device);
    *handle = reinterpret_cast<HWAVEOUT>(device);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT handle, LPWAVEHDR header, UINT headerSize) {
    // The devices lock is held throughout, so the device cannot be closed and deleted during the
    // call. A null buffer is accepted only with length zero.
    std::lock_guard lock(platform::g_devicesMutex);
    WaveDevice* device = nullptr;
    if (MMRESULT result = platform::CheckHeaderCall(handle, header, headerSize, &device)) {
        return result;
    }
    if (!header->lpData && header->dwBufferLength) {
        return MMSYSERR_INVALPARAM;
    }
    header->dwFlags |= WHDR_PREPARED;
    header->dwFlags &= ~WHDR_DONE;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, LPWAVEHDR header, UINT headerSize) {
    std::lock_guard lock(platform::g_devicesMutex);
    WaveDevice* device = nullptr;
    if (MMRESULT result = platform::CheckHeaderCall(handle, header, headerSize, &device)) {
        return result;
    }
    std::lock_guard deviceLock(device->mutex);
    // A queued header cannot be unprepared until the thread or a reset completes it.
    if (header->dwFlags & WHDR_INQUEUE) {
        return WAVERR_STILLPLAYING;
    }
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT handle, LPWAVEHDR header, UINT headerSize) {
    std::lock_guard lock(platform::g_devicesMutex);
    WaveDevice* device = nullptr;
    if (MMRESULT result = platform::CheckHeaderCall(handle, header, headerSize, &device)) {
        return result;
    }
    {
        std::lock_guard deviceLock(device->mutex);
        if (!(header->dwFlags & WHDR_PREPARED)) {
            return WAVERR_UNPREPARED;
        }
        if (header->dwFlags & WHDR_INQUEUE) {
            return WAVERR_STILLPLAYING;
        }
        // DONE is cleared and INQUEUE set under the device mutex, together with the push, so the
        // thread never sees a queued header without the flag.
        header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        device->queue.push_back(header);
    }
    // The thread is woken after the device mutex is released, so that it can take the mutex at
    // once.
    platform::Wake(*device);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT handle) {
    WaveDevice* device;
    {
        // The devices lock is released before waiting, so calls on other devices are not held up
        // by this reset.
        std::lock_guard lock(platform::g_devicesMutex);
        device = platform::FindDevice(handle);
        if (!device) {
            return MMSYSERR_INVALHANDLE;
        }
    }
    std::unique_lock deviceLock(device->mutex);
    if (std::this_thread::get_id() == device->threadId) {
        // From the callback: the device thread cannot wait for itself.
        std::vector<LPWAVEHDR> finished(device->queue.begin(), device->queue.end());
        device->queue.clear();
        device->playing = nullptr;
        deviceLock.unlock();
        platform::Complete(*device, finished);
        return MMSYSERR_NOERROR;
    }
    // The number is taken under the device mutex. The predicate uses >=, because one flush may
    // serve several resets at once.
    const uint64_t asked = ++device->resetsAsked;
    platform::Wake(*device);
    device->resetDone.wait(deviceLock, [&] { return device->resetsServed >= asked; });
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT handle) {
    WaveDevice* device;
    {
        std::lock_guard lock(platform::g_devicesMutex);
        device = platform::FindDevice(handle);
        if (!device) {
            return MMSYSERR_INVALHANDLE;
        }
        std::lock_guard deviceLock(device->mutex);
        // Every header must have completed before close.
        if (!device->queue.empty()) {
            return WAVERR_STILLPLAYING;
        }
        if (std::this_thread::get_id() == device->threadId) {
            return MMSYSERR_ERROR;  // the device thread cannot end itself from its callback
        }
        device->closing = true;
        // Erased while both locks are held, so no later call can find the handle. The thread
        // itself is stopped and joined outside the devices lock.
        platform::g_devices.erase(device);
    }
    platform::Wake(*device);
    device->thread.join();
    delete device;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetVolume(HWAVEOUT handle, LPDWORD volume) {
    if (!platform::IsDeviceZeroOrOpen(handle)) {
        return MMSYSERR_INVALHANDLE;
    }
    if (!volume) {
        return MMSYSERR_INVALPARAM;
    }
    *volume = platform::g_volume.load();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(HWAVEOUT handle, DWORD volume) {
    if (!platform::IsDeviceZeroOrOpen(handle)) {
        return MMSYSERR_INVALHANDLE;
    }
    // The new value applies from the next buffer started, not to the one already handed on.
    platform::g_volume.store(volume);
    return MMSYSERR_NOERROR;
}
