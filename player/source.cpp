// SPDX-License-Identifier: GPL-2.0-or-later
// The demo signal generator and the libsndfile decoder behind BlockSource.
#include "source.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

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

std::string SfError(SNDFILE *file)
{
    return sf_strerror(file);
}

// libsndfile reads a WAV or AIFF file whose data chunk is shorter than its header says without
// complaint; its log says "data : N (should be M)" (" SSND : N (should be M)" for AIFF).
bool LogShowsShortData(SNDFILE *file)
{
    std::vector<char> log(16384);
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    log.back() = '\0';
    const std::string text(log.data());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        line.erase(0, line.find_first_not_of(" \t"));
        if ((line.rfind("data", 0) == 0 || line.rfind("SSND", 0) == 0) &&
            line.find("should be") != std::string::npos)
            return true;
        pos = end + 1;
    }
    return false;
}

std::uint32_t Little(const unsigned char *p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// libsndfile refuses a WAV file whose format chunk gives no sample rate or no channels with
// its "SF_INFO struct incomplete"; the header itself says what is wrong.
std::string WavHeaderProblem(const std::string &path)
{
    constexpr size_t kHeadBytes = 4096;
    std::vector<unsigned char> head(kHeadBytes);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    const ssize_t n = read(fd, head.data(), head.size());
    close(fd);
    if (n < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 ||
        std::memcmp(head.data() + 8, "WAVE", 4) != 0)
        return std::string();
    size_t pos = 12;
    while (pos + 8 <= static_cast<size_t>(n)) {
        const std::uint32_t size = Little(&head[pos + 4], 4);
        if (std::memcmp(&head[pos], "fmt ", 4) == 0 && pos + 16 <= static_cast<size_t>(n)) {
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

// libsndfile's words for a header that lacks what it needs mean nothing to a user.
std::string Readable(const std::string &sndfile_error)
{
    if (sndfile_error.find("SF_INFO struct incomplete") != std::string::npos)
        return "its header lacks the sample rate, the channel count or the format";
    return sndfile_error;
}

class FileSource : public BlockSource {
public:
    FileSource(std::string path, SNDFILE *file, const SF_INFO &info, sf_count_t frames)
        : path_(std::move(path)), file_(file), info_(info), frames_(frames),
          buffer_(static_cast<size_t>(kBlockFrames * info.channels))
    {
    }
    ~FileSource() override { sf_close(file_); }

    int Next(PcmBlock *block) override
    {
        std::memset(block, 0, sizeof *block);
        if (position_ >= frames_)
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
    void Rewind() override
    {
        sf_seek(file_, 0, SEEK_SET);
        position_ = 0;
    }
    double sample_rate() const override { return info_.samplerate; }
    double total_seconds() const override
    {
        return static_cast<double>(frames_) / info_.samplerate;
    }
    std::string Describe() const override
    {
        return path_ + ", " + std::to_string(info_.channels) + " channel(s) at " +
               std::to_string(info_.samplerate) + " Hz, " + std::to_string(frames_) + " frames";
    }

private:
    std::string path_;
    SNDFILE *file_;
    SF_INFO info_;
    sf_count_t frames_;
    sf_count_t position_ = 0;
    std::vector<short> buffer_;
};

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

std::unique_ptr<BlockSource> OpenFileSource(const std::string &path, std::string *error)
{
    auto refuse = [&](const std::string &reason) {
        *error = "vpgls-play: " + path + ": " + reason;
        return nullptr;
    };
    if (path.empty()) {
        *error = "vpgls-play: \"\": no such file (the FILE argument is empty)";
        return nullptr;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return refuse(errno == ENOENT ? "no such file" : std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        return refuse("cannot read it: it is a directory");
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return refuse(std::string("cannot read it: ") + std::strerror(errno));
    if (S_ISREG(st.st_mode) && st.st_size == 0) {
        close(fd);
        return refuse("the file is empty");
    }

    SF_INFO info{};
    SNDFILE *file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (file == nullptr) {
        const std::string header = WavHeaderProblem(path);
        return refuse("not a decodable audio file: " +
                      (header.empty() ? Readable(SfError(nullptr)) : header));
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
    if (LogShowsShortData(file))
        return refuse_open("truncated: the data is shorter than the header says");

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
                           " frames (" + SfError(file) + ")");
    if (decoded < info.frames)
        return refuse_open("truncated: only " + std::to_string(decoded) + " of the " +
                           std::to_string(info.frames) + " frames it announces can be decoded");
    if (decoded == 0)
        return refuse_open("holds no audio (0 frames)");
    if (sf_seek(file, 0, SEEK_SET) != 0)
        return refuse_open("cannot go back to its start: " + SfError(file));
    return std::make_unique<FileSource>(path, file, info, decoded);
}
