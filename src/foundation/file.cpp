#include "foundation/file.h"

#include "foundation/app_errors.h"
#include "foundation/folders.h"
#include "foundation/utf8_string.h"
#include "platform/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace QEL {
namespace {

bool Empty(const char* text) {
    return !text || !*text;
}

std::uint32_t DecodeU32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void EncodeU32(std::uint32_t value, unsigned char* bytes) {
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
    bytes[2] = static_cast<unsigned char>(value >> 16);
    bytes[3] = static_cast<unsigned char>(value >> 24);
}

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
    return static_cast<int>(DecodeU32(bytes));
}

float cFile::ReadFloat() {
    if (!CanRead(nullptr)) return 0.0f;
    unsigned char bytes[4];
    if (std::fread(bytes, 1, 4, m_pFile) != 4) return 0.0f;
    std::uint32_t bits = DecodeU32(bytes);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

int cFile::ReadData(char* buffer, std::uint32_t count) {
    if (!CanRead("cFile::ReadData() cannot not read from file, file not open")) return -1;
    if (!buffer || count == 0) return 0;
    return static_cast<int>(std::fread(buffer, 1, count, m_pFile));
}

void cFile::ReadUntil(char terminator, bool cappedGrowth, Utf8String& out) {
    // The text is taken in growing chunks and the stream is moved back to just after the
    // terminator, so a line costs one or a few stdio reads.
    std::vector<char> buffer;
    size_t held = 0;
    bool storing = true;   // false once the text is settled and only the terminator is sought
    bool overLong = false; // the text is longer than a string may be: it reads as empty
    for (;;) {
        size_t capacity = buffer.size();
        size_t growth = 256;
        if (capacity > 0) {
            growth = capacity / 2;
            if (cappedGrowth) growth = std::min<size_t>(growth, 4095);
        }
        if (storing) {
            buffer.resize(capacity + growth);
        } else {
            growth = std::min<size_t>(buffer.size(), 65536);
        }
        char* target = storing ? buffer.data() + held : buffer.data();
        off_t noted = ftello(m_pFile);
        size_t got = std::fread(target, 1, growth, m_pFile);
        if (const void* found = got ? std::memchr(target, terminator, got) : nullptr) {
            size_t at = static_cast<size_t>(static_cast<const char*>(found) - target);
            if (storing) held += at;
            fseeko(m_pFile, noted + static_cast<off_t>(at) + 1, SEEK_SET);
            break;
        }
        if (storing) held += got;
        if (got < growth) break; // end of file (or a read error): the text is what was read
        if (storing && held > Utf8String::kMaxByteLength) {
            // Only the text before a zero byte counts; without one the string stays empty.
            const void* zero = std::memchr(buffer.data(), 0, held);
            if (zero) {
                held = static_cast<size_t>(static_cast<const char*>(zero) - buffer.data());
            } else {
                overLong = true;
            }
            storing = false;
        }
    }
    if (overLong || held == 0) {
        out.Clear();
    } else {
        out.AssignN(buffer.data(), static_cast<unsigned>(held));
    }
}

int cFile::ReadLine(Utf8String& out) {
    if (!CanRead("Cannot read from file, file not open")) return -1;
    out.Clear();
    ReadUntil('\n', true, out);
    out.Trim("\r\n");
    return static_cast<int>(out.GetByteLength());
}

int cFile::ReadString(Utf8String& out) {
    if (!CanRead("Cannot read from file, file not open")) return -1;
    out.Clear();
    ReadUntil('\0', false, out);
    return static_cast<int>(out.GetByteLength());
}

int cFile::ReadString2(Utf8String& out) {
    if (!CanRead("Cannot read from file, file not open")) return -1;
    out.Clear();
    unsigned char bytes[4];
    std::uint32_t length = std::fread(bytes, 1, 4, m_pFile) == 4 ? DecodeU32(bytes) : 0;
    // A count from the file is never trusted beyond the bytes the file still holds.
    std::uint32_t size = GetSize();
    std::uint32_t position = static_cast<std::uint32_t>(GetPos());
    std::uint32_t left = size > position ? size - position : 0;
    length = std::min(length, left);
    if (length == 0) return 0;
    std::vector<char> text(length);
    size_t got = std::fread(text.data(), 1, length, m_pFile);
    if (got > 0) out.AssignN(text.data(), static_cast<unsigned>(got));
    return static_cast<int>(out.GetByteLength());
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
    EncodeU32(static_cast<std::uint32_t>(value), bytes);
    Write(bytes, 4);
}

void cFile::WriteFloat(float value) {
    if (!CanWrite()) return;
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    unsigned char bytes[4];
    EncodeU32(bits, bytes);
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
    EncodeU32(static_cast<std::uint32_t>(length), reinterpret_cast<unsigned char*>(bytes.data()));
    std::memcpy(bytes.data() + 4, text, length);
    Write(bytes.data(), bytes.size());
}

} // namespace QEL
