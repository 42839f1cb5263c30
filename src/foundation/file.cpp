#include "foundation/file.h"

#include "foundation/app_errors.h"
#include "foundation/folders.h"
#include "foundation/le_bytes.h"
#include "foundation/utf8_string.h"
#include "platform/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace QEL {
namespace {

bool Empty(const char* text) {
    return !text || !*text;
}

// Length-prefixed reads up to this size go ahead without asking how much of the file is left.
constexpr std::uint32_t kSmallRead = 65536;

} // namespace

std::FILE* OpenFileUtf8(const char* path, const char* mode) {
    return OpenStdioFile(path, mode);
}

cFile::~cFile() {
    // A lost write is still reported; a throwing error mode must not escape a destructor.
    try {
        Close();
    } catch (...) {}
}

bool cFile::OpenToRead(const char* name) {
    if (Empty(name)) return false;
    Close();
    m_iMode = 0;
    std::string path;
    if (!ResolveReadPath(name, path)) {
        ReportError((std::string("Could not find file ") + name).c_str());
        return false;
    }
    m_pFile = OpenFileUtf8(path.c_str(), "rb");
    if (!m_pFile) {
        ReportError(("Failed to open file for reading " + path).c_str());
        return false;
    }
    m_sPath = path;
    m_bWriteFailed = false;
    struct stat info {};
    m_bLargeFile = fstat(fileno(m_pFile), &info) != 0 || info.st_size > Utf8String::kMaxByteLength;
    return true;
}

bool cFile::OpenToWrite(const char* name, bool append) {
    if (Empty(name)) return false;
    Close();
    m_iMode = 1;
    std::string path = std::strncmp(name, "raw:", 4) == 0 ? RawSystemPath(name + 4) : MapToWriteFolder(name);
    if (!CreatePathRecursive(path.c_str())) return false;
    m_pFile = OpenFileUtf8(path.c_str(), append ? "ab" : "wb");
    if (!m_pFile) {
        ReportError(("Failed to open file for writing " + path).c_str());
        return false;
    }
    m_sPath = path;
    m_bWriteFailed = false;
    MarkFolderListingStale();
    return true;
}

void cFile::Close() {
    if (!m_pFile) return;
    std::FILE* file = m_pFile;
    m_pFile = nullptr;
    // Buffered bytes reach the disk only now: a failure here is a lost write.
    std::free(m_pLineBuffer);
    m_pLineBuffer = nullptr;
    m_iLineCapacity = 0;
    int result = std::fclose(file);
    if (result != 0 && m_iMode == 1) ReportWriteFailure(errno);
}

bool cFile::IsEOF() const {
    return !m_pFile || std::feof(m_pFile);
}

int cFile::GetPos() const {
    if (!m_pFile) return 0;
    return static_cast<int>(ftello(m_pFile));
}

void cFile::Seek(int position) {
    if (!m_pFile) return;
    fseeko(m_pFile, position, SEEK_SET);
}

std::uint32_t cFile::GetSize() const {
    if (!m_pFile) return 0;
    off_t position = ftello(m_pFile);
    if (fseeko(m_pFile, 0, SEEK_END) != 0) return 0;
    off_t size = ftello(m_pFile);
    fseeko(m_pFile, position, SEEK_SET);
    return size < 0 ? 0 : static_cast<std::uint32_t>(size);
}

void cFile::Flush() {
    if (!m_pFile) return;
    if (std::fflush(m_pFile) != 0 && m_iMode == 1) ReportWriteFailure(errno);
}

// ---- reading -------------------------------------------------------------------------------------

bool cFile::CanRead(const char* closedMessage) {
    if (!m_pFile) {
        if (closedMessage) ReportError(closedMessage);
        return false;
    }
    if (m_iMode != 0) {
        ReportError("Cannot read from file opened for writing");
        return false;
    }
    return true;
}

int cFile::ReadByte() {
    if (!CanRead(nullptr)) return 0;
    int c = std::fgetc(m_pFile);
    return c == EOF ? 0 : c;
}

int cFile::ReadInteger() {
    if (!CanRead(nullptr)) return 0;
    unsigned char bytes[4];
    // One to three bytes left are consumed and give 0, like nothing left.
    if (std::fread(bytes, 1, 4, m_pFile) != 4) return 0;
    return static_cast<int>(LoadLe32(bytes));
}

float cFile::ReadFloat() {
    if (!CanRead(nullptr)) return 0.0f;
    unsigned char bytes[4];
    if (std::fread(bytes, 1, 4, m_pFile) != 4) return 0.0f;
    std::uint32_t bits = LoadLe32(bytes);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

int cFile::ReadData(char* buffer, std::uint32_t count) {
    if (!CanRead("cFile::ReadData() cannot not read from file, file not open")) return -1;
    if (!buffer || count == 0) return 0;
    return static_cast<int>(std::fread(buffer, 1, count, m_pFile));
}

void cFile::ReadUntil(char terminator, Utf8String& out) {
    // Bytes come from the stdio buffer up to the terminator, which is consumed: the position ends
    // just after it, and the end-of-file indicator is set only when the file ended first. Nothing
    // is seeked, so a line costs no system call of its own.
    if (!m_bLargeFile) {
        ssize_t length = getdelim(&m_pLineBuffer, &m_iLineCapacity, terminator, m_pFile);
        if (length > 0 && m_pLineBuffer[length - 1] == terminator) --length;
        if (length <= 0) {
            out.Clear();
        } else {
            out.AssignN(m_pLineBuffer, static_cast<unsigned>(length)); // up to a zero byte
        }
        return;
    }
    // A file larger than a string may be: a text past that length is skipped, not held.
    std::string text;
    bool keep = true; // false once the text is settled and the rest is only skipped
    const int stop = static_cast<unsigned char>(terminator);
    flockfile(m_pFile);
    for (int c; (c = getc_unlocked(m_pFile)) != EOF && c != stop;) {
        if (!keep) continue;
        if (c == 0) {
            keep = false; // the text ends at a zero byte
        } else if (text.size() == Utf8String::kMaxByteLength) {
            text.clear(); // longer than a string may be: it reads as empty
            text.shrink_to_fit();
            keep = false;
        } else {
            text.push_back(static_cast<char>(c));
        }
    }
    funlockfile(m_pFile);
    if (text.empty()) {
        out.Clear();
    } else {
        out.AssignN(text.data(), static_cast<unsigned>(text.size()));
    }
}

int cFile::ReadLine(Utf8String& out) {
    if (!CanRead("Cannot read from file, file not open")) return -1;
    out.Clear();
    ReadUntil('\n', out);
    out.Trim("\r\n");
    return static_cast<int>(out.GetByteLength());
}

int cFile::ReadString(Utf8String& out) {
    if (!CanRead("Cannot read from file, file not open")) return -1;
    out.Clear();
    ReadUntil('\0', out);
    return static_cast<int>(out.GetByteLength());
}

std::uint32_t cFile::BytesLeft() const {
    struct stat info {};
    off_t position = ftello(m_pFile);
    if (position < 0 || fstat(fileno(m_pFile), &info) != 0 || info.st_size <= position) return 0;
    return static_cast<std::uint32_t>(std::min<off_t>(info.st_size - position, 0xFFFFFFFF));
}

int cFile::ReadString2(Utf8String& out) {
    if (!CanRead("Cannot read from file, file not open")) return -1;
    out.Clear();
    unsigned char bytes[4];
    const std::uint32_t asked = std::fread(bytes, 1, 4, m_pFile) == 4 ? LoadLe32(bytes) : 0;
    // A count from the file is never trusted beyond the bytes the file still holds.
    const std::uint32_t length = asked > kSmallRead ? std::min(asked, BytesLeft()) : asked;
    size_t got = 0;
    if (length > 0) {
        std::vector<char> text(length);
        got = std::fread(text.data(), 1, length, m_pFile);
        if (got > 0) out.AssignN(text.data(), static_cast<unsigned>(got));
    }
    // A read of the whole count would have met the end of the file: so does the cut one.
    if (got < asked) MarkEndOfFile();
    return static_cast<int>(out.GetByteLength());
}

void cFile::MarkEndOfFile() {
    const int next = std::fgetc(m_pFile);
    if (next != EOF) std::ungetc(next, m_pFile);
}

// ---- writing -------------------------------------------------------------------------------------

bool cFile::CanWrite() {
    if (!m_pFile) return false;
    if (m_iMode != 1) {
        ReportError("Cannot write to file opened for reading");
        return false;
    }
    return true;
}

void cFile::ReportWriteFailure(int error) {
    if (m_bWriteFailed) return;
    m_bWriteFailed = true;
    std::string message = "Failed to write to file " + m_sPath + ": " + std::strerror(error);
    ReportError(message.c_str());
}

void cFile::Write(const void* data, size_t count) {
    if (count == 0) return;
    if (std::fwrite(data, 1, count, m_pFile) != count) ReportWriteFailure(errno);
}

void cFile::WriteByte(std::uint8_t value) {
    if (!CanWrite()) return;
    Write(&value, 1);
}

void cFile::WriteInteger(int value) {
    if (!CanWrite()) return;
    unsigned char bytes[4];
    StoreLe32(bytes, static_cast<std::uint32_t>(value));
    Write(bytes, 4);
}

void cFile::WriteFloat(float value) {
    if (!CanWrite()) return;
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    unsigned char bytes[4];
    StoreLe32(bytes, bits);
    Write(bytes, 4);
}

void cFile::WriteData(const char* data, std::uint32_t count) {
    if (!CanWrite() || !data) return;
    Write(data, count);
}

void cFile::WriteLine(const char* text) {
    if (!CanWrite() || !text) return;
    std::string line = text;
    line += "\r\n";
    Write(line.data(), line.size());
}

void cFile::WriteString(const char* text) {
    if (!CanWrite() || !text) return;
    Write(text, std::strlen(text) + 1);
}

void cFile::WriteString2(const char* text) {
    if (!CanWrite() || !text) return;
    size_t length = std::strlen(text);
    std::string bytes(4 + length, '\0');
    StoreLe32(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<std::uint32_t>(length));
    std::memcpy(bytes.data() + 4, text, length);
    Write(bytes.data(), bytes.size());
}

} // namespace QEL
