// Status and error texts: formatted into fixed sizes (a longer text is cut,
// never written past), then handed to whichever sink the mode installed.
#include "platform/messages.h"

#include <cstdio>
#include <mutex>

namespace {

// Both sizes include the terminating zero, so the longest texts are 1023 and 4095 bytes.
constexpr size_t kStatusBufferBytes = 1024;
constexpr size_t kErrorBufferBytes = 4096;

std::mutex sinkMutex;
MessageSink statusSink;
MessageSink errorSink;
std::string lastStatus;
std::string statusNote;
std::string lastError;

std::string FormatInto(size_t bufferBytes, const char* format, va_list args) {
    std::string text(bufferBytes, '\0');
    int written = std::vsnprintf(text.data(), bufferBytes, format, args);
    if (written < 0) written = 0;
    // vsnprintf returns the length the full text needs, not what it wrote: 1500 in a 1024-byte
    // buffer is cut to 1023. A formatting error gives an empty text.
    text.resize(static_cast<size_t>(written) < bufferBytes ? static_cast<size_t>(written) : bufferBytes - 1);
    return text;
}

// Keeps what is shown as the last one and gives the sink to hand it to:
// called outside the lock, as a sink may wait for the user.
template <typename Shown, typename Sink>
Sink KeepAsLast(Shown& last, const Shown& shown, const Sink& sink) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    last = shown;
    // The copy is made while the lock is still held, so a setter can replace the sink while the
    // copy runs, and the sink itself may call the functions here.
    return sink;
}

}  // namespace

void SetStatusText(int count, const char* format, ...) {
    std::string text;
    if (count == -1) {
        va_list args;
        va_start(args, format);
        text = FormatInto(kStatusBufferBytes, format, args);
        va_end(args);
    } else {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%d 个结果!", count);
        text = buffer;
        std::lock_guard<std::mutex> lock(sinkMutex);
        if (!statusNote.empty()) text += "  " + statusNote;
    }
    if (const MessageSink sink = KeepAsLast(lastStatus, text, statusSink)) sink(text);
}

void ShowErrorBox(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatInto(kErrorBufferBytes, format, args);
    va_end(args);
    if (const MessageSink sink = KeepAsLast(lastError, text, errorSink))
        sink(text);
    else
        std::fprintf(stderr, "错误: %s\n", text.c_str());
}

void SetStatusNote(const std::string& utf8) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    statusNote = utf8;
}

void SetStatusSink(MessageSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    statusSink = std::move(sink);
}

void SetErrorSink(MessageSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    errorSink = std::move(sink);
}

std::string LastStatusText() {
    std::lock_guard<std::mutex> lock(sinkMutex);
    return lastStatus;
}

std::string LastErrorText() {
    std::lock_guard<std::mutex> lock(sinkMutex);
    return lastError;
}
