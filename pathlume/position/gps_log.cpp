/*
 * Writes checked sentences to a log file, one per line with CR LF, and reads such a log back for
 * playback. goodSize_ counts the bytes of whole lines written, so after a failed write the file
 * can be reopened and cut back to its last whole line. Write and Flush take lock_ one after the
 * other, and Flush closes the log after a failed flush. logging_ is atomic so IsLogging can be
 * read without the lock. CPlaybackReader buffers the file and returns each line from its '$'.
 */
#include "pathlume/position/gps_log.h"

#include <cstdio>

#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "platform/kernel/handles.h"

int CGpsLog::Start(LPCWSTR path) {
    // Stop takes lock_ itself, so it runs before the lock is taken here; at most one log file is
    // open.
    Stop();
    std::lock_guard<std::mutex> hold(lock_);
    // CREATE_ALWAYS empties an existing file; FILE_SHARE_READ lets the file be read while it is
    // written.
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    file_ = file;
    path_ = path;
    count_ = 0;
    goodSize_ = 0;
    position_ = false;
    logging_.store(true);
    return 0;
}

void CGpsLog::CloseFile() {
    if (file_) {
        FlushFileBuffers(file_);
        CloseHandle(file_);
    }
    file_ = nullptr;
}

void CGpsLog::Stop() {
    std::lock_guard<std::mutex> hold(lock_);
    // The exchange makes a second Stop do nothing.
    if (!logging_.exchange(false))
        return;
    CloseFile();
}

std::u16string CGpsLog::Path() const {
    std::lock_guard<std::mutex> hold(lock_);
    return path_;
}

bool CGpsLog::HoldsSentences() const {
    std::lock_guard<std::mutex> hold(lock_);
    return goodSize_ > 0;
}

bool CGpsLog::HoldsPosition() const {
    std::lock_guard<std::mutex> hold(lock_);
    return position_;
}

bool CGpsLog::WriteLine(const char* sentence, size_t length) {
    // The terminator is appended so that one WriteFile writes the sentence and its line end
    // together.
    std::string line(sentence, length);
    line += "\r\n";
    DWORD written = 0;
    // A short write counts as failure and goodSize_ is not advanced, so it always marks the end of
    // the last whole line.
    if (!WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
        written != line.size())
        return false;
    goodSize_ += written;
    return true;
}

bool CGpsLog::Reopen() {
    if (file_)
        CloseHandle(file_);
    // Opened, not created: what was logged stays. A part line a failed write left
    // is cut off, so that the log holds whole sentences only.
    file_ = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
        file_ = nullptr;
        return false;
    }
    // E.g. goodSize_ 120 with 30 bytes of a failed line after it: the file is cut back to 120
    // bytes.
    SetFilePointer(file_, static_cast<LONG>(goodSize_), nullptr, FILE_BEGIN);
    SetEndOfFile(file_);
    return true;
}

int CGpsLog::Write(const char* sentence, size_t length, bool position) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!logging_.load())
            return 1;
        if (!WriteLine(sentence, length)) {
            // One retry after reopening; if it also fails, logging ends.
            if (!Reopen() || !WriteLine(sentence, length)) {
                // Cut what the second try left of its line before closing.
                if (file_)
                    Reopen();
                CloseFile();
                logging_.store(false);
                return 1;
            }
        }
        position_ = position_ || position;
    }
    // Flush runs after the lock is released because it takes lock_ itself and std::mutex is not
    // recursive.
    return Flush();
}

int CGpsLog::Flush() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!logging_.load())
        return 0;
    // With the post-increment the flush comes on the call that finds count_ already at
    // kLogFlushCount, i.e. once every kLogFlushCount+1 calls.
    if (count_++ < kLogFlushCount)
        return 0;
    count_ = 0;
    if (FlushFileBuffers(file_))
        return 0;
    logging_.store(false);
    CloseHandle(file_);
    file_ = nullptr;
    return 1;
}

void MakeGpsLogName(WCHAR* out, size_t size) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d-%02d%02d%02d", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond);
    size_t i = 0;
    // Copies the ASCII name into at most size-1 wide characters plus a terminator; a size of 0
    // writes nothing.
    for (; text[i] && i + 1 < size; ++i)
        out[i] = static_cast<WCHAR>(text[i]);
    if (size > 0)
        out[i] = 0;
}

int CPlaybackReader::Open(LPCWSTR path) {
    Close();
    // FILE_SHARE_WRITE allows opening a log that is still being written.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    file_ = file;
    filled_ = at_ = 0;
    return 0;
}

void CPlaybackReader::Close() {
    if (file_)
        CloseHandle(file_);
    file_ = nullptr;
}

int CPlaybackReader::NextByte() {
    if (at_ == filled_) {
        filled_ = at_ = 0;
        // -1 when there is no file, the read fails, or the end of the file is reached.
        if (!file_ || !ReadFile(file_, buffer_, sizeof(buffer_), &filled_, nullptr) || filled_ == 0)
            return -1;
    }
    return buffer_[at_++];
}

int CPlaybackReader::NextLine(char* line) {
    int c;
    // Bytes before the next '$' are skipped.
    do {
        c = NextByte();
        if (c < 0)
            return -1;
    } while (c != '$');
    size_t length = 0;
    while (c >= 0 && c != '\r' && c != '\n') {
        // Longer lines are cut at kPlaybackLineMax, so the caller's buffer needs one more char for
        // the terminator.
        if (length < kPlaybackLineMax)
            line[length++] = static_cast<char>(c);
        c = NextByte();
    }
    line[length] = 0;
    // The length counts the leading '$'; a line cut off by the end of the file is still returned.
    return static_cast<int>(length);
}
