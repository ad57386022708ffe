// "rapi.dll": the desktop's remote API library. Each entry point is one request to
// the cradle named by the dock file, over one connection, one request in flight.
//
// CeRapiInitEx connects, greets the cradle with the dock's token and signals the
// caller's event once the cradle answered. A link that is lost (a reply that does not
// come within 10 s or does not read, a cradle that went away) fails the call in
// flight; the next call reads the dock file again and reconnects once (at most 2 s)
// before it fails, so a restarted cradle serves it, and handles of the lost
// connection fail at once from then on.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/kernel/kernel.h"
#include "platform/rapi/protocol.h"
#include "platform/rapi/rapi.h"

namespace {

using namespace platform::rapi;

// result and error are the two 32-bit fields of the reply head, after its op and flags. values
// holds the bytes past kReplyHead, which each entry point reads with a Reader of its own.
struct Reply {
    uint32_t result = 0;
    uint32_t error = 0;
    std::vector<uint8_t> values;
};

// Owns the one connection to the cradle. callLock_ is held for a whole Init, Uninit or
// request-reply round, so each reply pairs with its request. stateLock_ guards state_, fd_, event_
// and greeter_ against the greeter thread and Lose. Wherever both are held, callLock_ is taken
// first.
class Link {
  public:
    // The greeter thread must be joined before the members go: a std::thread that is destroyed
    // while still joinable ends the process.
    ~Link() { Uninit(); }
    HRESULT Init(RAPIINIT* init);
    void Uninit();
    // One request and its reply; false (with the last error set) when the link is not
    // up or was lost.
    bool Call(Op op, const Writer& values, Reply* reply);
    // A reply that does not read: the connection can no longer be trusted.
    void Lose();

    // Handles of the current connection travel as (generation << 32) | id.
    HANDLE HandleOf(uint32_t id) const {
        // For example, generation 3 and cradle id 5 give 0x0000000300000005. Once the generation
        // has changed, IdOf refuses that value.
        return reinterpret_cast<HANDLE>((uint64_t{generation_} << 32) | id);
    }
    // The cradle's id of a handle of the current connection, or 0 (with the last
    // error set) for any other.
    uint32_t IdOf(HANDLE handle) const {
        // The low 32 bits are the cradle's id and the high 32 bits the generation the handle was
        // made in.
        const uint64_t value = reinterpret_cast<uintptr_t>(handle);
        const uint32_t id = static_cast<uint32_t>(value);
        // For example, a handle made in generation 3 and presented after a reconnect made it 4 has
        // (value >> 32) == 3, so it fails here and no request is sent. Id 0 is refused because 0
        // is this function's failure return.
        if (handle == INVALID_HANDLE_VALUE || id == 0 || (value >> 32) != generation_) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        return id;
    }

  private:
    // Down holds before Init, after Uninit or after a failed greeting. Greeting holds while the
    // greeter thread waits for the answer. Up is the serving state. Lost follows a broken link;
    // Call tries to leave it by reconnecting once.
    enum class State { Down, Greeting, Up, Lost };

    void CloseLocked();
    bool ReconnectLocked();
    // Sends a greeting on a new connection.
    bool Greet(int fd, const std::string& token);

    std::mutex callLock_;  // one request in flight
    std::mutex stateLock_;
    State state_ = State::Down;
    int fd_ = -1;
    // Atomic because HandleOf and IdOf read it without taking a lock, while every increment
    // happens under stateLock_.
    std::atomic<uint32_t> generation_{0};
    std::thread greeter_;
    HANDLE event_ = nullptr;
};

// A function-local static, so the link is built on first use.
Link& TheLink() {
    // Destroyed when the library is freed: the connection goes with it.
    static Link link;
    return link;
}

bool Link::Greet(int fd, const std::string& token) {
    Writer hello;
    // The hello carries the protocol version and the dock token converted to wide text. The send
    // gives up after kReconnectMs.
    hello.U32(kProtocolVersion).Text(platform::Utf8ToWide(token));
    return SendAll(fd, EncodeRequest(Op::Hello, hello), kReconnectMs);
}

// The cradle's answer to a greeting: its result, or E_FAIL when none came or it did
// not read.
HRESULT ReadGreetingReply(int fd, int timeoutMs) {
    std::vector<uint8_t> body;
    if (ReceiveFrame(fd, timeoutMs, kReplyHead, &body) != Received::Frame)
        return E_FAIL;
    Reader reader(body);
    uint16_t op = 0, flags = 0;
    uint32_t result = 0, error = 0;
    // The body must hold exactly op, flags, result and error, with nothing after them, and the op
    // must be Hello with the reply bit. Anything else counts as no answer.
    if (!reader.U16(&op) || !reader.U16(&flags) || !reader.U32(&result) || !reader.U32(&error) ||
        !reader.Done() || op != (static_cast<uint16_t>(Op::Hello) | kReplyBit))
        return E_FAIL;
    return static_cast<HRESULT>(result);
}

HRESULT Link::Init(RAPIINIT* init) {
    if (!init || init->cbSize != sizeof(RAPIINIT))
        return E_INVALIDARG;
    // Called before callLock_ is taken, since Uninit takes that lock itself and std::mutex is not
    // recursive. A second Init therefore drops the previous connection, joins its greeter and
    // retires its handles.
    Uninit();
    std::lock_guard<std::mutex> call(callLock_);
    // The dock file yields the cradle's loopback port and the token that the greeting must
    // present.
    const std::optional<DockAddress> dock = ReadDockFile(DockFileForDesktop());
    if (!dock)
        return HRESULT_FROM_WIN32(ERROR_NOT_CONNECTED);
    const int fd = ConnectLoopback(dock->port, kReconnectMs);
    if (fd < 0)
        return HRESULT_FROM_WIN32(ERROR_NOT_CONNECTED);
    if (!Greet(fd, dock->token)) {
        close(fd);
        return HRESULT_FROM_WIN32(ERROR_NOT_CONNECTED);
    }
    // A manual-reset event that starts unsignaled. Only the greeter thread signals it.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) {
        close(fd);
        return E_OUTOFMEMORY;
    }
    init->heRapiInit = event;
    // The caller sees E_FAIL until the greeter stores the cradle's answer just before signaling
    // the event.
    init->hrRapiInit = E_FAIL;
    // Taken after callLock_, in the same order as Call, so the two paths cannot deadlock.
    std::lock_guard<std::mutex> guard(stateLock_);
    fd_ = fd;
    event_ = event;
    state_ = State::Greeting;
    // The caller waits on the event; the answer is read here meanwhile. Uninit ends
    // this thread (shutting the socket down) before the record can go.
    greeter_ = std::thread([this, fd, init, event] {
        // The wait is effectively unbounded. It ends when the cradle answers or when Uninit's
        // shutdown makes the receive fail.
        const HRESULT result = ReadGreetingReply(fd, 0x7FFFFFFF);
        {
            std::lock_guard<std::mutex> guard(stateLock_);
            // If Uninit already moved the state on, the thread leaves without touching init or the
            // event: Uninit closes the event only after joining this thread.
            if (state_ != State::Greeting)
                return;
            if (SUCCEEDED(result)) {
                // A fresh generation means only handles issued from now on pass IdOf.
                ++generation_;
                state_ = State::Up;
            } else {
                // A failed greeting leaves the state Down, not Lost. Call does not retry it; a new
                // CeRapiInitEx is needed.
                state_ = State::Down;
            }
        }
        // Stored before SetEvent, so a caller woken by the event reads the final result.
        init->hrRapiInit = result;
        SetEvent(event);
    });
    return S_OK;
}

void Link::Uninit() {
    std::lock_guard<std::mutex> call(callLock_);
    std::thread greeter;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        // shutdown, unlike close, wakes the greeter blocked in its receive while the descriptor
        // stays valid. The thread therefore never reads from a closed or reused descriptor.
        if (fd_ >= 0)
            shutdown(fd_, SHUT_RDWR);
        state_ = State::Down;
        // The thread is moved out under the lock but joined outside it, because the greeter itself
        // takes stateLock_ before it finishes.
        greeter.swap(greeter_);
    }
    if (greeter.joinable())
        greeter.join();
    std::lock_guard<std::mutex> guard(stateLock_);
    CloseLocked();
    ++generation_;  // nothing of the old connection is used again
    // The event is closed only after the join, so the greeter's SetEvent never meets a closed
    // handle.
    if (event_) {
        CloseHandle(event_);
        event_ = nullptr;
    }
}

void Link::CloseLocked() {
    // The caller holds stateLock_. fd_ == -1 marks that no socket is open.
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

// Reconnects synchronously while the caller holds both locks, so other calls wait. The connect,
// the send of the greeting and the wait for its answer are each bounded by kReconnectMs. On
// failure state_ is left as it was (Lost), and the next Call tries again.
bool Link::ReconnectLocked() {
    CloseLocked();
    const std::optional<DockAddress> dock = ReadDockFile(DockFileForDesktop());
    if (!dock)
        return false;
    const int fd = ConnectLoopback(dock->port, kReconnectMs);
    if (fd < 0)
        return false;
    if (!Greet(fd, dock->token) || FAILED(ReadGreetingReply(fd, kReconnectMs))) {
        close(fd);
        return false;
    }
    fd_ = fd;
    // Handles of the lost connection stop passing IdOf once the new connection is up.
    ++generation_;
    state_ = State::Up;
    return true;
}

bool Link::Call(Op op, const Writer& values, Reply* reply) {
    std::lock_guard<std::mutex> call(callLock_);
    std::lock_guard<std::mutex> guard(stateLock_);
    // PeerGone is checked only while Up, before anything is sent. The request can then go to a
    // reconnected cradle instead of failing.
    if (state_ == State::Up && PeerGone(fd_)) {
        // The cradle went away between calls: nothing of this request was sent yet.
        CloseLocked();
        state_ = State::Lost;
    }
    // A Lost link gets exactly one reconnect attempt per call.
    if (state_ == State::Lost && !ReconnectLocked()) {
        SetLastError(ERROR_NOT_CONNECTED);
        return false;
    }
    // This also covers Greeting: a call made before the greeting was answered fails at once rather
    // than waiting for the answer.
    if (state_ != State::Up) {
        SetLastError(ERROR_NOT_CONNECTED);
        return false;
    }
    std::vector<uint8_t> body;
    // The send and the receive are each bounded by kReplyWaitMs. A cradle that does not answer in
    // time fails the call.
    bool ok = SendAll(fd_, EncodeRequest(op, values), kReplyWaitMs) &&
              ReceiveFrame(fd_, kReplyWaitMs, kReplyHead, &body) == Received::Frame;
    uint16_t replyOp = 0, flags = 0;
    if (ok) {
        // Only the head is parsed here; flags is read but not checked. The rest of the body is
        // left for the entry point.
        Reader reader(body.data(), kReplyHead);
        ok = reader.U16(&replyOp) && reader.U16(&flags) && reader.U32(&reply->result) &&
             reader.U32(&reply->error) && replyOp == (static_cast<uint16_t>(op) | kReplyBit);
    }
    // After a send, any failure leaves the request's outcome unknown. The link is marked Lost and
    // the generation bumped, so the next call reconnects and old handles fail.
    if (!ok) {
        // Whatever the cradle did with the request, its reply is lost with the link.
        CloseLocked();
        state_ = State::Lost;
        ++generation_;
        SetLastError(ERROR_NOT_CONNECTED);
        return false;
    }
    // values gets every byte after the head, possibly none.
    reply->values.assign(body.begin() + kReplyHead, body.end());
    return true;
}

// Reached through Malformed after Call has returned, so only stateLock_ is needed. A link that is
// not Up is left as it is.
void Link::Lose() {
    std::lock_guard<std::mutex> guard(stateLock_);
    if (state_ != State::Up)
        return;
    CloseLocked();
    state_ = State::Lost;
    ++generation_;
}

// A reply's values that do not read are a lost link too.
bool Malformed() {
    // Returns false so BOOL entry points can return it directly. The others pair it with their own
    // failure value by means of the comma operator.
    TheLink().Lose();
    SetLastError(ERROR_INVALID_DATA);
    return false;
}

bool CallFor(Op op, const Writer& values, Reply* reply) {
    return TheLink().Call(op, values, reply);
}

uint32_t KeyId(HKEY key) {
    const uint64_t value = reinterpret_cast<uintptr_t>(key);
    // The predefined root-key values pass unchanged, since the cradle knows them as they are. They
    // cannot collide with HandleOf values, whose generation part is at least 1 after any
    // successful greeting and so puts them at or above 2^32.
    if (value >= 0x80000000u && value <= 0x80000002u)
        return static_cast<uint32_t>(value);
    return TheLink().IdOf(reinterpret_cast<HANDLE>(key));
}

std::u16string Text(LPCWSTR text) {
    // A null name is sent as empty text.
    return text ? std::u16string(text) : std::u16string();
}

// Calls whose reply is a BOOL and the last error.
BOOL BoolCall(Op op, const Writer& values) {
    Reply reply;
    // A transport failure leaves ERROR_NOT_CONNECTED, set by Call, as the last error. The cradle's
    // error is set only when its result is zero.
    if (!CallFor(op, values, &reply))
        return FALSE;
    if (!reply.result)
        SetLastError(reply.error);
    return reply.result ? TRUE : FALSE;
}

}  // namespace

PLATFORM_EXPORT HRESULT CeRapiInitEx(RAPIINIT* init) {
    // S_OK means only that the greeting was sent. The cradle's verdict arrives in hrRapiInit when
    // the event is signaled.
    return TheLink().Init(init);
}

PLATFORM_EXPORT HRESULT CeRapiUninit() {
    TheLink().Uninit();
    return S_OK;
}

PLATFORM_EXPORT HRESULT CeRapiInvoke(LPCWSTR dllPath, LPCWSTR functionName, DWORD cbInput,
                                     BYTE* pInput, DWORD* pcbOutput, BYTE** ppOutput,
                                     IRAPIStream** ppIRAPIStream, DWORD) {
    // The outputs are cleared first, so every failure path leaves them zero and null.
    if (pcbOutput)
        *pcbOutput = 0;
    if (ppOutput)
        *ppOutput = nullptr;
    // Block mode only: the device's service passes no stream.
    if (ppIRAPIStream || !dllPath || !functionName || cbInput > kMaxData || (cbInput && !pInput))
        return E_INVALIDARG;
    Writer values;
    values.Text(dllPath).Text(functionName).Bytes(pInput, cbInput);
    Reply reply;
    if (!CallFor(Op::Invoke, values, &reply))
        return HRESULT_FROM_WIN32(GetLastError());
    Reader reader(reply.values);
    std::vector<uint8_t> output;
    // The output is capped at kMaxData. More, or trailing bytes, counts as a broken reply.
    if (!reader.Bytes(&output, kMaxData) || !reader.Done())
        return Malformed(), HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    // A block is handed out only when there is output and the caller gave both pointers. It is
    // zeroed LocalAlloc memory, which the caller releases with LocalFree.
    if (!output.empty() && pcbOutput && ppOutput) {
        auto* block = static_cast<BYTE*>(LocalAlloc(LPTR, output.size()));
        if (!block)
            return E_OUTOFMEMORY;
        std::memcpy(block, output.data(), output.size());
        *ppOutput = block;
        *pcbOutput = static_cast<DWORD>(output.size());
    }
    // The result is the remote function's own HRESULT, returned even when no output was copied.
    return static_cast<HRESULT>(reply.result);
}

PLATFORM_EXPORT DWORD CeGetFileAttributes(LPCWSTR fileName) {
    Reply reply;
    if (!CallFor(Op::GetFileAttributes, Writer().Text(Text(fileName)), &reply))
        return INVALID_FILE_ATTRIBUTES;
    // INVALID_FILE_ATTRIBUTES is returned both when the link fails and when the cradle fails. The
    // last error tells the two apart.
    if (reply.result == INVALID_FILE_ATTRIBUTES)
        SetLastError(reply.error);
    return reply.result;
}

PLATFORM_EXPORT BOOL CeCreateDirectory(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
    return BoolCall(Op::CreateDirectory, Writer().Text(Text(pathName)));
}

PLATFORM_EXPORT BOOL CeCopyFile(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists) {
    return BoolCall(
        Op::CopyFile,
        Writer().Text(Text(existingFileName)).Text(Text(newFileName)).U32(failIfExists ? 1 : 0));
}

PLATFORM_EXPORT BOOL CeDeleteFile(LPCWSTR fileName) {
    return BoolCall(Op::DeleteFile, Writer().Text(Text(fileName)));
}

PLATFORM_EXPORT BOOL CeMoveFile(LPCWSTR existingFileName, LPCWSTR newFileName) {
    return BoolCall(Op::MoveFile, Writer().Text(Text(existingFileName)).Text(Text(newFileName)));
}

PLATFORM_EXPORT DWORD CeGetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    const uint32_t id = TheLink().IdOf(file);
    Reply reply;
    if (!id || !CallFor(Op::GetFileSize, Writer().U32(id), &reply))
        return INVALID_FILE_SIZE;
    // The low part of the size travels in result and the high part in values.
    Reader reader(reply.values);
    uint32_t high = 0;
    if (!reader.U32(&high) || !reader.Done()) {
        Malformed();
        return INVALID_FILE_SIZE;
    }
    if (fileSizeHigh)
        *fileSizeHigh = high;
    // Set even on success: a low part of 0xFFFFFFFF (INVALID_FILE_SIZE) can be a real size, and
    // the caller tells the two apart by the last error.
    SetLastError(reply.error);
    return reply.result;
}

PLATFORM_EXPORT DWORD CeSetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh,
                                       DWORD moveMethod) {
    const uint32_t id = TheLink().IdOf(file);
    Reply reply;
    // Without a high part, the low distance is sign-extended. For example, -10 sends low
    // 0xFFFFFFF6 and high 0xFFFFFFFF, which is -10 as a 64-bit move.
    const uint32_t high = distanceToMoveHigh   ? static_cast<uint32_t>(*distanceToMoveHigh)
                          : distanceToMove < 0 ? 0xFFFFFFFFu
                                               : 0u;
    if (!id ||
        !CallFor(
            Op::SetFilePointer,
            Writer().U32(id).U32(static_cast<uint32_t>(distanceToMove)).U32(high).U32(moveMethod),
            &reply))
        return INVALID_SET_FILE_POINTER;
    Reader reader(reply.values);
    uint32_t positionHigh = 0;
    if (!reader.U32(&positionHigh) || !reader.Done()) {
        Malformed();
        return INVALID_SET_FILE_POINTER;
    }
    // Without the high part the position must fit in 32 bits, as on the device.
    if (!distanceToMoveHigh && positionHigh != 0 && reply.result != INVALID_SET_FILE_POINTER) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceToMoveHigh)
        *distanceToMoveHigh = static_cast<LONG>(positionHigh);
    SetLastError(reply.error);
    return reply.result;
}

PLATFORM_EXPORT HANDLE CeCreateFile(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                    LPSECURITY_ATTRIBUTES, DWORD creationDisposition,
                                    DWORD flagsAndAttributes, HANDLE) {
    Reply reply;
    if (!CallFor(Op::CreateFile,
                 Writer()
                     .Text(Text(fileName))
                     .U32(desiredAccess)
                     .U32(shareMode)
                     .U32(creationDisposition)
                     .U32(flagsAndAttributes),
                 &reply))
        return INVALID_HANDLE_VALUE;
    // The cradle's result is its id for the file, and 0 means failure. A nonzero id is wrapped
    // with the current generation.
    if (!reply.result) {
        SetLastError(reply.error);
        return INVALID_HANDLE_VALUE;
    }
    return TheLink().HandleOf(reply.result);
}

PLATFORM_EXPORT BOOL CeReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                                LPOVERLAPPED) {
    if (bytesRead)
        *bytesRead = 0;
    // A zero-length read may pass a null buffer.
    if (bytesToRead && !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD done = 0;
    // In pieces of a frame each; a piece that comes back short is the file's end.
    do {
        // The handle is checked again for each piece. If the link is lost and reconnected
        // mid-read, the following pieces fail with ERROR_INVALID_HANDLE.
        const uint32_t id = TheLink().IdOf(file);
        const DWORD piece = std::min<DWORD>(bytesToRead - done, kMaxData);
        Reply reply;
        if (!id || !CallFor(Op::ReadFile, Writer().U32(id).U32(piece), &reply))
            return FALSE;
        Reader reader(reply.values);
        std::vector<uint8_t> bytes;
        // The bytes are capped at the piece size, so the copy below never passes the end of the
        // caller's buffer.
        if (!reader.Bytes(&bytes, piece) || !reader.Done())
            return Malformed();
        if (!reply.result) {
            SetLastError(reply.error);
            return FALSE;
        }
        if (!bytes.empty())
            std::memcpy(static_cast<uint8_t*>(buffer) + done, bytes.data(), bytes.size());
        done += static_cast<DWORD>(bytes.size());
        // Updated after each piece, so on a later failure the count reports what was already
        // delivered.
        if (bytesRead)
            *bytesRead = done;
        if (bytes.size() < piece)
            break;
    } while (done < bytesToRead);
    return TRUE;
}

PLATFORM_EXPORT BOOL CeWriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite,
                                 LPDWORD bytesWritten, LPOVERLAPPED) {
    if (bytesWritten)
        *bytesWritten = 0;
    if (bytesToWrite && !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD done = 0;
    do {
        const uint32_t id = TheLink().IdOf(file);
        const DWORD piece = std::min<DWORD>(bytesToWrite - done, kMaxData);
        Reply reply;
        if (!id ||
            !CallFor(Op::WriteFile,
                     Writer().U32(id).Bytes(static_cast<const uint8_t*>(buffer) + done, piece),
                     &reply))
            return FALSE;
        Reader reader(reply.values);
        uint32_t written = 0;
        // A count larger than the piece sent cannot be true, so it is treated as a broken reply.
        if (!reader.U32(&written) || !reader.Done() || written > piece)
            return Malformed();
        // Counted before the result is checked, so a failed write still reports the bytes the
        // cradle says it wrote.
        done += written;
        if (bytesWritten)
            *bytesWritten = done;
        if (!reply.result) {
            SetLastError(reply.error);
            return FALSE;
        }
        if (written < piece)
            break;
    } while (done < bytesToWrite);
    return TRUE;
}

PLATFORM_EXPORT BOOL CeCloseHandle(HANDLE object) {
    const uint32_t id = TheLink().IdOf(object);
    // A stale or foreign handle fails locally with ERROR_INVALID_HANDLE, and no request is sent.
    return id ? BoolCall(Op::CloseHandle, Writer().U32(id)) : FALSE;
}

PLATFORM_EXPORT HANDLE CeFindFirstFile(LPCWSTR fileName, LPCE_FIND_DATA findData) {
    Reply reply;
    if (!CallFor(Op::FindFirstFile, Writer().Text(Text(fileName)), &reply))
        return INVALID_HANDLE_VALUE;
    if (!reply.result) {
        SetLastError(reply.error);
        return INVALID_HANDLE_VALUE;
    }
    // Find data is parsed only after a nonzero result, which is the search's id.
    Reader reader(reply.values);
    CE_FIND_DATA found{};
    if (!GetFindData(reader, &found) || !reader.Done()) {
        Malformed();
        return INVALID_HANDLE_VALUE;
    }
    if (findData)
        *findData = found;
    return TheLink().HandleOf(reply.result);
}

PLATFORM_EXPORT BOOL CeFindNextFile(HANDLE findFile, LPCE_FIND_DATA findData) {
    const uint32_t id = TheLink().IdOf(findFile);
    Reply reply;
    if (!id || !CallFor(Op::FindNextFile, Writer().U32(id), &reply))
        return FALSE;
    if (!reply.result) {
        SetLastError(reply.error);
        return FALSE;
    }
    Reader reader(reply.values);
    CE_FIND_DATA found{};
    if (!GetFindData(reader, &found) || !reader.Done())
        return Malformed();
    if (findData)
        *findData = found;
    return TRUE;
}

PLATFORM_EXPORT BOOL CeFindClose(HANDLE findFile) {
    const uint32_t id = TheLink().IdOf(findFile);
    return id ? BoolCall(Op::FindClose, Writer().U32(id)) : FALSE;
}

namespace {

// One path serves both open and create. Only create adds the class text, and the field order must
// match what the cradle reads for each op.
LONG OpenOrCreateKey(Op op, HKEY key, LPCWSTR subKey, LPCWSTR keyClass, DWORD options, REGSAM sam,
                     PHKEY result, LPDWORD disposition) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    const uint32_t id = KeyId(key);
    if (!id)
        return ERROR_INVALID_HANDLE;
    Writer values;
    values.U32(id).Text(Text(subKey));
    if (op == Op::RegCreateKey)
        values.Text(Text(keyClass));
    values.U32(options).U32(sam);
    Reply reply;
    if (!CallFor(op, values, &reply))
        return static_cast<LONG>(GetLastError());
    Reader reader(reply.values);
    uint32_t opened = 0, how = 0;
    // The reply always carries the opened id and the disposition. The handle is issued only on
    // ERROR_SUCCESS, while the disposition is copied either way.
    if (!reader.U32(&opened) || !reader.U32(&how) || !reader.Done())
        return Malformed(), ERROR_INVALID_DATA;
    if (reply.result == ERROR_SUCCESS)
        *result = reinterpret_cast<HKEY>(TheLink().HandleOf(opened));
    if (disposition)
        *disposition = how;
    return static_cast<LONG>(reply.result);
}

}  // namespace

PLATFORM_EXPORT LONG CeRegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM sam,
                                    PHKEY result) {
    return OpenOrCreateKey(Op::RegOpenKey, key, subKey, nullptr, options, sam, result, nullptr);
}

PLATFORM_EXPORT LONG CeRegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD, LPWSTR keyClass,
                                      DWORD options, REGSAM sam, LPSECURITY_ATTRIBUTES,
                                      PHKEY result, LPDWORD disposition) {
    return OpenOrCreateKey(Op::RegCreateKey, key, subKey, keyClass, options, sam, result,
                           disposition);
}

PLATFORM_EXPORT LONG CeRegCloseKey(HKEY key) {
    const uint64_t value = reinterpret_cast<uintptr_t>(key);
    // Root keys are never closed on the cradle, and closing one always succeeds.
    if (value >= 0x80000000u && value <= 0x80000002u)
        return ERROR_SUCCESS;
    const uint32_t id = KeyId(key);
    Reply reply;
    if (!id)
        return ERROR_INVALID_HANDLE;
    if (!CallFor(Op::RegCloseKey, Writer().U32(id), &reply))
        return static_cast<LONG>(GetLastError());
    return static_cast<LONG>(reply.result);
}

PLATFORM_EXPORT LONG CeRegSetValueEx(HKEY key, LPCWSTR valueName, DWORD, DWORD type,
                                     const BYTE* data, DWORD dataSize) {
    const uint32_t id = KeyId(key);
    if (!id)
        return ERROR_INVALID_HANDLE;
    // The value must fit in one frame.
    if ((dataSize && !data) || dataSize > kMaxData)
        return ERROR_INVALID_PARAMETER;
    Reply reply;
    if (!CallFor(Op::RegSetValue,
                 Writer().U32(id).Text(Text(valueName)).U32(type).Bytes(data, dataSize), &reply))
        return static_cast<LONG>(GetLastError());
    return static_cast<LONG>(reply.result);
}

PLATFORM_EXPORT LONG CeRegQueryValueEx(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type,
                                       LPBYTE data, LPDWORD dataSize) {
    const uint32_t id = KeyId(key);
    if (!id)
        return ERROR_INVALID_HANDLE;
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    // Without a buffer, this is a query for the value's size alone. 0xFFFFFFFF is sent as the
    // asked size, and the reply may then carry no bytes at all.
    const uint32_t asked = data ? *dataSize : 0xFFFFFFFFu;
    Reply reply;
    if (!CallFor(Op::RegQueryValue, Writer().U32(id).Text(Text(valueName)).U32(asked), &reply))
        return static_cast<LONG>(GetLastError());
    Reader reader(reply.values);
    uint32_t valueType = 0, size = 0;
    std::vector<uint8_t> bytes;
    // The bytes are capped at min(asked, kMaxData), so the copy fits the caller's buffer. size is
    // the value's size as the cradle reports it and may exceed what was copied.
    if (!reader.U32(&valueType) || !reader.U32(&size) ||
        !reader.Bytes(&bytes, data ? std::min(asked, kMaxData) : 0) || !reader.Done())
        return Malformed(), ERROR_INVALID_DATA;
    if (type)
        *type = valueType;
    if (dataSize)
        *dataSize = size;
    if (data && !bytes.empty())
        std::memcpy(data, bytes.data(), bytes.size());
    return static_cast<LONG>(reply.result);
}

PLATFORM_EXPORT void CeGetSystemInfo(LPSYSTEM_INFO info) {
    if (!info)
        return;
    *info = SYSTEM_INFO{};
    Reply reply;
    if (!CallFor(Op::GetSystemInfo, Writer(), &reply))
        return;
    Reader reader(reply.values);
    uint32_t type = 0, pageSize = 0, count = 0;
    uint16_t architecture = 0, level = 0, revision = 0;
    // Field order and widths must match the cradle's reply exactly, or the reply counts as broken.
    if (!reader.U32(&type) || !reader.U16(&architecture) || !reader.U32(&pageSize) ||
        !reader.U32(&count) || !reader.U16(&level) || !reader.U16(&revision) || !reader.Done()) {
        Malformed();
        return;
    }
    info->dwProcessorType = type;
    info->wProcessorArchitecture = architecture;
    info->dwPageSize = pageSize;
    info->dwNumberOfProcessors = count;
    info->wProcessorLevel = level;
    info->wProcessorRevision = revision;
}

PLATFORM_EXPORT void CeGlobalMemoryStatus(LPMEMORYSTATUS status) {
    if (!status)
        return;
    // dwLength is the caller's, so it survives the zeroing.
    const DWORD length = status->dwLength;
    *status = MEMORYSTATUS{};
    status->dwLength = length;
    Reply reply;
    if (!CallFor(Op::GlobalMemoryStatus, Writer(), &reply))
        return;
    Reader reader(reply.values);
    uint32_t load = 0;
    uint64_t figures[6] = {};
    bool ok = reader.U32(&load);
    for (uint64_t& figure : figures)
        ok = ok && reader.U64(&figure);
    if (!ok || !reader.Done()) {
        Malformed();
        return;
    }
    status->dwMemoryLoad = load;
    status->dwTotalPhys = figures[0];
    status->dwAvailPhys = figures[1];
    status->dwTotalPageFile = figures[2];
    status->dwAvailPageFile = figures[3];
    status->dwTotalVirtual = figures[4];
    status->dwAvailVirtual = figures[5];
}

PLATFORM_EXPORT BOOL CeGetVersionEx(LPCEOSVERSIONINFO info) {
    if (!info || info->dwOSVersionInfoSize != sizeof(CEOSVERSIONINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Reply reply;
    if (!CallFor(Op::GetVersion, Writer(), &reply))
        return FALSE;
    Reader reader(reply.values);
    uint32_t major = 0, minor = 0, build = 0, platformId = 0;
    std::u16string servicePack;
    if (!reader.U32(&major) || !reader.U32(&minor) || !reader.U32(&build) ||
        !reader.U32(&platformId) || !reader.Text(&servicePack, 127) || !reader.Done())
        return Malformed();
    info->dwMajorVersion = major;
    info->dwMinorVersion = minor;
    info->dwBuildNumber = build;
    info->dwPlatformId = platformId;
    std::fill(std::begin(info->szCSDVersion), std::end(info->szCSDVersion), 0);
    std::copy(servicePack.begin(), servicePack.end(), info->szCSDVersion);
    return TRUE;
}

PLATFORM_EXPORT BOOL CeSHCreateShortcut(LPWSTR shortcut, LPWSTR target) {
    // Only the two paths are sent; the reply is a BOOL with its error.
    return BoolCall(Op::CreateShortcut, Writer().Text(Text(shortcut)).Text(Text(target)));
}
