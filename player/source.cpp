// SPDX-License-Identifier: GPL-2.0-or-later
// The demo signal generator and the libsndfile decoder behind BlockSource.
#include "source.h"

#include <sndfile.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "header_length.h"
#include "quiet_stderr.h"
#include "stream_input.h"

namespace {

// What a FIFO, a pipe or standard input may bring: it is held in memory whole.
constexpr size_t kMaxStreamBytes = size_t{1} << 30;

constexpr double kDemoRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kDemoAmplitude = 32000.0;
// Per block the left channel runs 5 cycles and 1/172 of one, the right 6 cycles and 1/129:
// as tones about 431 Hz and 517 Hz at 44.1 kHz, and the first samples of successive blocks
// trace a 3:4 Lissajous figure through all four quadrants in 6 seconds at 86 blocks a second.
constexpr double kLeftCyclesPerBlock = 5.0 + 1.0 / 172.0;
constexpr double kRightCyclesPerBlock = 6.0 + 1.0 / 129.0;

class DemoSource : public BlockSource {
public:
    explicit DemoSource(double blocks_per_second)
        : rate_(blocks_per_second > 0 ? blocks_per_second * kBlockFrames : kDemoRate)
    {
    }

    int Next(PcmBlock *block) override
    {
        for (int i = 0; i < kBlockFrames; ++i) {
            block->data[0][i] = DemoSample(frame_ + i, 0);
            block->data[1][i] = DemoSample(frame_ + i, 1);
        }
        frame_ += kBlockFrames;
        return kBlockFrames;
    }
    void Rewind() override { frame_ = 0; }
    double sample_rate() const override { return rate_; }
    double total_seconds() const override { return -1; }
    std::string Describe() const override
    {
        return "the demo signal, " + std::to_string(rate_ / kBlockFrames) + " blocks per second";
    }

private:
    double rate_;
    long long frame_ = 0;
};

std::uint32_t Little(const unsigned char *p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// libsndfile refuses a WAV file whose format chunk gives no sample rate or no channels with
// its "SF_INFO struct incomplete"; the header itself says what is wrong.
std::string WavHeaderProblem(const std::vector<unsigned char> &head)
{
    const size_t n = head.size();
    if (n < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 ||
        std::memcmp(head.data() + 8, "WAVE", 4) != 0)
        return std::string();
    size_t pos = 12;
    while (pos + 8 <= n) {
        const std::uint32_t size = Little(&head[pos + 4], 4);
        if (std::memcmp(&head[pos], "fmt ", 4) == 0 && pos + 16 <= n) {
            const std::uint32_t channels = Little(&head[pos + 10], 2);
            const std::uint32_t rate = Little(&head[pos + 12], 4);
            if (rate == 0)
                return "its WAV header gives a sample rate of 0 Hz";
            if (channels == 0)
                return "its WAV header gives 0 channels";
            return std::string();
        }
        pos += 8 + size + (size & 1);
    }
    return std::string();
}

// What libsndfile's open failed for, in the player's words. Its own text for a decoder that
// does not start ("File does not exist or is not a regular file (possibly a pipe?)", said of
// a regular file) names no real cause; its log of the failed open says which decoder it was.
std::string OpenFailure(int code)
{
    switch (code) {
    case SF_ERR_UNRECOGNISED_FORMAT: return "its format is none that libsndfile reads";
    case SF_ERR_MALFORMED_FILE: return "its header is malformed";
    case SF_ERR_UNSUPPORTED_ENCODING: return "its encoding is not supported by libsndfile";
    default: break;
    }
    std::vector<char> log(16384);
    sf_command(nullptr, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    log.back() = '\0';
    if (std::strstr(log.data(), "MPEG") != nullptr)
        return "it begins like MPEG audio (an MP3 frame marker), but no MPEG frame decodes";
    const std::string text = sf_error_number(code);
    if (text.find("SF_INFO struct incomplete") != std::string::npos)
        return "its header lacks the sample rate, the channel count or the format";
    if (text.find("regular file") != std::string::npos)
        return "libsndfile recognises its header, but its decoder does not start on it";
    return text;
}

// Where the bytes of a file come from: a regular file read through its descriptor, or what a
// FIFO, a pipe or standard input carried, read once to its end and held in memory. Either is
// opened again from its start whenever the decoder has to go back, so that formats whose
// decoders cannot seek (GSM 6.10, XI) and streams that cannot seek at all play alike.
class AudioInput {
public:
    AudioInput(int fd, std::vector<unsigned char> bytes, const RawLayout &raw)
        : fd_(fd), bytes_(std::move(bytes)), raw_(raw)
    {
    }
    ~AudioInput()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    AudioInput(const AudioInput &) = delete;
    AudioInput &operator=(const AudioInput &) = delete;

    // A decoder at the start; null on failure, with libsndfile's error code in *code.
    SNDFILE *Open(SF_INFO *info, int *code)
    {
        *info = SF_INFO{};
        if (raw_.sf_format != 0) {
            info->samplerate = raw_.rate;
            info->channels = raw_.channels;
            info->format = raw_.sf_format;
        }
        SNDFILE *file = nullptr;
        if (fd_ >= 0)
            file =
                lseek(fd_, 0, SEEK_SET) == 0 ? sf_open_fd(fd_, SFM_READ, info, SF_FALSE) : nullptr;
        else
            file = OpenVirtual(info, -1);
        *code = file == nullptr ? sf_error(nullptr) : SF_ERR_NO_ERROR;
        return file;
    }

    // The frames libsndfile counts in the header of a file `length` bytes long: what a header
    // that announces that length promises. -1 when it cannot tell.
    sf_count_t FramesIfLength(std::int64_t length)
    {
        SF_INFO info{};
        SNDFILE *file = OpenVirtual(&info, length);
        if (file == nullptr)
            return -1;
        sf_close(file);
        return info.frames > 0 && info.frames < SF_COUNT_MAX ? info.frames : -1;
    }

    std::uint64_t Size() const
    {
        struct stat st {};
        if (fd_ < 0)
            return bytes_.size();
        return fstat(fd_, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }

    // n bytes at offset; false where the input has fewer.
    bool ReadAt(std::uint64_t offset, size_t n, unsigned char *out) const
    {
        if (fd_ < 0) {
            if (offset > bytes_.size() || bytes_.size() - offset < n)
                return false;
            std::memcpy(out, bytes_.data() + offset, n);
            return true;
        }
        return pread(fd_, out, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
    }

    // The first bytes, for the header checks of the player's own.
    std::vector<unsigned char> Head(size_t bytes) const
    {
        std::vector<unsigned char> head(
            static_cast<size_t>(std::min<std::uint64_t>(bytes, Size())));
        if (!ReadAt(0, head.size(), head.data()))
            head.clear();
        return head;
    }

private:
    // Through libsndfile's virtual I/O, with the length it is told: the real one, or `claimed`.
    SNDFILE *OpenVirtual(SF_INFO *info, std::int64_t claimed)
    {
        position_ = 0;
        claimed_ = claimed;
        SF_VIRTUAL_IO io{};
        io.get_filelen = &AudioInput::Length;
        io.seek = &AudioInput::Seek;
        io.read = &AudioInput::Read;
        io.write = &AudioInput::Write;
        io.tell = &AudioInput::Tell;
        return sf_open_virtual(&io, SFM_READ, info, this);
    }
    sf_count_t Told() const { return claimed_ >= 0 ? claimed_ : static_cast<sf_count_t>(Size()); }
    static sf_count_t Length(void *self) { return static_cast<AudioInput *>(self)->Told(); }
    static sf_count_t Seek(sf_count_t offset, int whence, void *self)
    {
        AudioInput *in = static_cast<AudioInput *>(self);
        const sf_count_t size = in->Told();
        const sf_count_t base = whence == SEEK_CUR ? in->position_ : whence == SEEK_END ? size : 0;
        if (base + offset < 0)
            return -1;
        in->position_ = std::min(base + offset, size);
        return in->position_;
    }
    // Past the real end (a claimed length) nothing more comes.
    static sf_count_t Read(void *to, sf_count_t count, void *self)
    {
        AudioInput *in = static_cast<AudioInput *>(self);
        const sf_count_t left = static_cast<sf_count_t>(in->Size()) - in->position_;
        const sf_count_t n = std::max<sf_count_t>(0, std::min(count, left));
        if (n > 0 && !in->ReadAt(static_cast<std::uint64_t>(in->position_), static_cast<size_t>(n),
                                 static_cast<unsigned char *>(to)))
            return 0;
        in->position_ += n;
        return n;
    }
    static sf_count_t Write(const void *, sf_count_t, void *) { return 0; }
    static sf_count_t Tell(void *self) { return static_cast<AudioInput *>(self)->position_; }

    int fd_;                            // a regular file's, or -1
    std::vector<unsigned char> bytes_;  // a stream's, whole
    sf_count_t position_ = 0;
    std::int64_t claimed_ = -1;
    RawLayout raw_;  // headerless samples, as --raw gives them
};

class FileSource : public BlockSource {
public:
    FileSource(std::string name, std::unique_ptr<AudioInput> input, SNDFILE *file,
               const SF_INFO &info, sf_count_t frames)
        : name_(std::move(name)), input_(std::move(input)), file_(file), info_(info),
          frames_(frames), buffer_(static_cast<size_t>(kBlockFrames * info.channels))
    {
    }
    ~FileSource() override
    {
        if (file_ != nullptr)
            sf_close(file_);
    }

    int Next(PcmBlock *block) override
    {
        std::memset(block, 0, sizeof *block);
        if (file_ == nullptr || position_ >= frames_)
            return 0;
        const sf_count_t got = sf_readf_short(file_, buffer_.data(), kBlockFrames);
        if (got <= 0)
            return 0;  // checked at open; a file changed since then just ends
        const int n = static_cast<int>(got);
        const int channels = info_.channels;
        for (int i = 0; i < n; ++i) {
            const short *frame = &buffer_[static_cast<size_t>(i * channels)];
            block->data[0][i] = frame[0];
            block->data[1][i] = channels >= 2 ? frame[1] : frame[0];  // mono on both
        }
        position_ += got;
        return n;
    }
    // Opened again rather than sought: not every decoder can seek. A file that cannot be
    // opened again (changed since) just has no more blocks.
    void Rewind() override
    {
        if (file_ != nullptr)
            sf_close(file_);
        SF_INFO info{};
        int code = 0;
        file_ = input_->Open(&info, &code);
        if (file_ != nullptr)
            sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        position_ = 0;
    }
    double sample_rate() const override { return info_.samplerate; }
    double total_seconds() const override
    {
        return static_cast<double>(frames_) / info_.samplerate;
    }
    std::string Describe() const override
    {
        return name_ + ", " + std::to_string(info_.channels) + " channel(s) at " +
               std::to_string(info_.samplerate) + " Hz, " + std::to_string(frames_) + " frames";
    }

private:
    std::string name_;
    std::unique_ptr<AudioInput> input_;
    SNDFILE *file_;
    SF_INFO info_;
    sf_count_t frames_;
    sf_count_t position_ = 0;
    std::vector<short> buffer_;
};

// Reads what a FIFO, a pipe or a terminal carries to its end. False with the reason on a read
// error or when it is more than a stream may hold.
bool ReadStream(int fd, std::vector<unsigned char> *bytes, std::string *why)
{
    constexpr size_t kChunk = 1 << 16;
    for (;;) {
        if (bytes->size() >= kMaxStreamBytes) {
            *why = "more than " + std::to_string(kMaxStreamBytes >> 20) +
                   " MiB came through it, more than the player holds in memory; give it as a "
                   "file";
            return false;
        }
        const size_t at = bytes->size();
        if (at + kChunk > bytes->capacity()) {
            // Doubling, up to the bound; where memory runs out first the cause is said, and
            // what was held is given back before the line is formed.
            const size_t want =
                std::max(at + kChunk, std::min(kMaxStreamBytes + kChunk, 2 * bytes->capacity()));
            try {
                bytes->reserve(want);
            } catch (const std::bad_alloc &) {
                std::vector<unsigned char>().swap(*bytes);
                *why = "cannot hold it in memory: no memory for " + std::to_string(want >> 20) +
                       " MiB of it (out of memory after " + std::to_string(at >> 20) +
                       " MiB); give it as a file";
                return false;
            }
        }
        bytes->resize(at + kChunk);
        const ssize_t n = read(fd, bytes->data() + at, kChunk);
        if (n < 0 && errno == EINTR) {
            bytes->resize(at);
            continue;
        }
        if (n < 0) {
            *why = std::string("cannot read it: ") + std::strerror(errno);
            return false;
        }
        bytes->resize(at + static_cast<size_t>(n));
        if (n == 0)
            return true;
    }
}

}  // namespace

gint16 DemoSample(long long n, int channel)
{
    const double cycles = channel == 0 ? kLeftCyclesPerBlock : kRightCyclesPerBlock;
    // The phase in whole blocks is reduced first so that it stays exact over long runs.
    const long long block = n / kBlockFrames;
    const double in_block = static_cast<double>(n % kBlockFrames) / kBlockFrames;
    const double block_phase = std::fmod(static_cast<double>(block) * cycles, 1.0);
    const double offset = channel == 0 ? 0.0 : 0.25;  // the right channel starts at a peak
    const double phase = block_phase + in_block * cycles + offset;
    return static_cast<gint16>(std::lround(kDemoAmplitude * std::sin(2.0 * kPi * phase)));
}

std::unique_ptr<BlockSource> MakeDemoSource(double blocks_per_second)
{
    return std::make_unique<DemoSource>(blocks_per_second);
}

std::unique_ptr<BlockSource> OpenFileSource(const std::string &path, const RawLayout &raw,
                                            std::string *error)
{
    const bool standard_input = path == "-";
    const std::string name = standard_input ? "standard input" : path;
    auto refuse = [&](const std::string &reason) {
        *error = "vpgls-play: " + name + ": " + reason;
        return nullptr;
    };
    if (path.empty()) {
        *error = "vpgls-play: \"\": no such file (the FILE argument is empty)";
        return nullptr;
    }
    struct stat st {};
    if (!standard_input && stat(path.c_str(), &st) != 0)
        return refuse(errno == ENOENT ? "no such file" : std::strerror(errno));
    if (!standard_input && S_ISDIR(st.st_mode))
        return refuse("cannot read it: it is a directory");
    // Opened once: a FIFO gives its bytes to one open only, and a second open would wait for
    // a writer that never comes. Without waiting: the wait is said first, on a terminal.
    const bool fifo = !standard_input && S_ISFIFO(st.st_mode);
    const int fd = standard_input
                       ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                       : open(path.c_str(), O_RDONLY | O_CLOEXEC | (fifo ? O_NONBLOCK : 0));
    if (fd < 0)
        return refuse(std::string("cannot read it: ") + std::strerror(errno));
    if (fstat(fd, &st) != 0) {
        const int e = errno;
        close(fd);
        return refuse(std::string("cannot read it: ") + std::strerror(e));
    }
    if (fifo)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::unique_ptr<AudioInput> input;
    if (S_ISREG(st.st_mode)) {
        if (st.st_size == 0) {
            close(fd);
            return refuse("the file is empty");
        }
        input = std::make_unique<AudioInput>(fd, std::vector<unsigned char>(), raw);
    } else {
        // A terminal gives its bytes when the user ends them (Ctrl-D): read whole. Any other
        // stream plays as it arrives where its format allows; else it is read to its end and
        // decoded from memory like a file.
        const bool terminal = isatty(fd) == 1;
        WaitForFirstBytes(fd, name, terminal);
        std::vector<unsigned char> bytes;
        if (!terminal) {
            std::unique_ptr<BlockSource> stream = OpenStreamSource(fd, name, raw, &bytes, error);
            if (stream != nullptr || !error->empty()) {
                if (stream == nullptr)
                    close(fd);
                return stream;
            }
        }
        std::string why;
        const bool read_all = ReadStream(fd, &bytes, &why);
        close(fd);
        if (!read_all)
            return refuse(why);
        if (bytes.empty())
            return refuse("it is empty: nothing came through it");
        input = std::make_unique<AudioInput>(-1, std::move(bytes), raw);
    }

    // A decoder library's own notes (libmpg123's "Note: Trying to resync...") are not for the
    // user, who gets the player's one line.
    QuietStderr quiet;
    constexpr size_t kHeadBytes = 4096;
    const std::vector<unsigned char> head = input->Head(kHeadBytes);
    SF_INFO info{};
    int code = 0;
    SNDFILE *file = input->Open(&info, &code);
    if (file == nullptr) {
        const std::string header = WavHeaderProblem(head);
        return refuse("not a decodable audio file: " +
                      (header.empty() ? OpenFailure(code) : header));
    }
    auto refuse_open = [&](const std::string &reason) {
        sf_close(file);
        return refuse(reason);
    };
    if (info.channels < 1 || info.samplerate < 1)
        return refuse_open("not a decodable audio file: no channels or no sample rate");
    if (info.frames == SF_COUNT_MAX)
        return refuse_open("truncated: the stream has no end (its length cannot be found)");
    if (info.frames == 0)
        return refuse_open("holds no audio (0 frames)");
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // What the header promises: the frames of a file as long as its length fields say, where
    // they say more than there is. The decoder's own count below is held against it.
    const std::uint64_t size = input->Size();
    const std::int64_t promised_bytes =
        PromisedLength([&input](std::uint64_t offset, size_t n,
                                unsigned char *out) { return input->ReadAt(offset, n, out); },
                       size);
    sf_count_t promised = info.frames;
    if (promised_bytes > static_cast<std::int64_t>(size)) {
        promised = input->FramesIfLength(promised_bytes);
        if (promised < 0)
            return refuse_open("truncated: its header announces " + std::to_string(promised_bytes) +
                               " bytes, it has " + std::to_string(size));
    }

    // Decode it all once: a truncated or corrupt stream shows here, before anything runs.
    std::vector<short> buffer(static_cast<size_t>(4096 * info.channels));
    sf_count_t decoded = 0;
    for (;;) {
        const sf_count_t got = sf_readf_short(file, buffer.data(), 4096);
        if (got <= 0)
            break;
        decoded += got;
    }
    const int status = sf_error(file);
    if (status != SF_ERR_NO_ERROR)
        return refuse_open("truncated or corrupt: decoding stopped after " +
                           std::to_string(decoded) + " of " + std::to_string(info.frames) +
                           " frames (" + sf_error_number(status) + ")");
    if (decoded < std::max(info.frames, promised))
        return refuse_open("truncated: only " + std::to_string(decoded) + " of the " +
                           std::to_string(std::max(info.frames, promised)) +
                           " frames its header announces can be decoded");
    if (decoded == 0)
        return refuse_open("holds no audio (0 frames)");
    sf_close(file);
    // Back to the start by opening it again: the decoders of some formats cannot seek.
    file = input->Open(&info, &code);
    if (file == nullptr)
        return refuse("cannot open it again from its start: " + OpenFailure(code));
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return std::make_unique<FileSource>(name, std::move(input), file, info, decoded);
}
