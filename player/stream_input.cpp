// SPDX-License-Identifier: GPL-2.0-or-later
// StreamInput (libsndfile's virtual I/O over a descriptor read once, front to back) and the
// source that hands its blocks over as they arrive. Main thread only.
#include "stream_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "terminal.h"

namespace {

// The header of a stream is read as it comes and held until the decoder starts; a header this
// long is none the player plays as it arrives.
constexpr size_t kMaxHeaderBytes = size_t{1} << 20;
// What libsndfile is told a stream's length is: it has no end that it could know.
constexpr sf_count_t kEndless = std::numeric_limits<sf_count_t>::max() / 16;
// Bytes taken from the stream ahead of the decoder at most: the pipe itself holds the rest.
constexpr size_t kReadAhead = size_t{1} << 16;

struct RawName {
    const char *name;
    int sf_format;
};
constexpr RawName kRawNames[] = {
    {"s8", SF_FORMAT_PCM_S8},
    {"u8", SF_FORMAT_PCM_U8},
    {"s16", SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE},
    {"s16be", SF_FORMAT_PCM_16 | SF_ENDIAN_BIG},
    {"s24", SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE},
    {"s24be", SF_FORMAT_PCM_24 | SF_ENDIAN_BIG},
    {"s32", SF_FORMAT_PCM_32 | SF_ENDIAN_LITTLE},
    {"s32be", SF_FORMAT_PCM_32 | SF_ENDIAN_BIG},
    {"f32", SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE},
    {"f32be", SF_FORMAT_FLOAT | SF_ENDIAN_BIG},
    {"f64", SF_FORMAT_DOUBLE | SF_ENDIAN_LITTLE},
    {"ulaw", SF_FORMAT_ULAW},
    {"alaw", SF_FORMAT_ALAW},
};

// Bytes a sample of a subtype libsndfile decodes front to back, without state across blocks;
// 0 for every other.
int SampleBytes(int sf_format)
{
    switch (sf_format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 0;
    }
}

bool ReadsFrontToBack(int sf_format)
{
    switch (sf_format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_AU:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_RAW: return SampleBytes(sf_format) > 0;
    default: return false;
    }
}

// The stream's bytes from the start: while the header is read, all of them are kept (the
// decoder looks back into it, and a format played whole needs them); once the decoder runs,
// only those it has not taken yet.
class StreamInput {
public:
    explicit StreamInput(int fd) : fd_(fd) {}
    ~StreamInput()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    StreamInput(const StreamInput &) = delete;
    StreamInput &operator=(const StreamInput &) = delete;

    SNDFILE *Open(SF_INFO *info)
    {
        SF_VIRTUAL_IO io{};
        io.get_filelen = [](void *) { return kEndless; };
        io.seek = &StreamInput::Seek;
        io.read = &StreamInput::Read;
        io.write = [](const void *, sf_count_t, void *) -> sf_count_t { return 0; };
        io.tell = [](void *self) { return static_cast<StreamInput *>(self)->position_; };
        return sf_open_virtual(&io, SFM_READ, info, this);
    }

    // From now on the decoder only reads on, and never waits: Pump takes what has come.
    void StartStreaming() { streaming_ = true; }

    // Takes what the stream has now, without waiting, up to the read-ahead: a read only
    // when poll says one is there (the descriptor may be shared, so it stays blocking).
    void Pump()
    {
        Compact();
        while (!ended_ && Buffered() < kReadAhead) {
            pollfd p{fd_, POLLIN, 0};
            const int ready = poll(&p, 1, 0);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            const size_t at = bytes_.size();
            bytes_.resize(at + kReadAhead);
            const ssize_t n = read(fd_, bytes_.data() + at, kReadAhead);
            bytes_.resize(at + static_cast<size_t>(std::max<ssize_t>(n, 0)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ended_ = true;
                if (n < 0)
                    failure_ = errno;
            }
        }
    }

    size_t Buffered() const
    {
        const sf_count_t end = base_ + static_cast<sf_count_t>(bytes_.size());
        return position_ < end ? static_cast<size_t>(end - position_) : 0;
    }
    bool ended() const { return ended_; }
    int failure() const { return failure_; }
    int fd() const { return fd_; }
    // Everything read, for a format that is decoded whole; the descriptor goes back to the
    // caller, which reads the rest.
    std::vector<unsigned char> Release()
    {
        fd_ = -1;
        return std::move(bytes_);
    }

private:
    // While the header is read, a read that goes on from the last byte waits for more; one
    // past a skip (a parser looking for chunks after the data) gets nothing, so that the open
    // never waits for the sound itself.
    static sf_count_t Read(void *to, sf_count_t count, void *self)
    {
        StreamInput *in = static_cast<StreamInput *>(self);
        unsigned char *out = static_cast<unsigned char *>(to);
        sf_count_t done = 0;
        while (done < count) {
            const sf_count_t end = in->base_ + static_cast<sf_count_t>(in->bytes_.size());
            if (in->position_ < in->base_)
                break;
            if (in->position_ < end) {
                const sf_count_t n = std::min(count - done, end - in->position_);
                std::memcpy(out + done, in->bytes_.data() + (in->position_ - in->base_),
                            static_cast<size_t>(n));
                done += n;
                in->position_ += n;
                continue;
            }
            if (in->streaming_ || in->position_ != end || in->ended_ ||
                in->bytes_.size() >= kMaxHeaderBytes)
                break;
            const size_t want = std::min<size_t>(static_cast<size_t>(count - done), 4096);
            const size_t at = in->bytes_.size();
            in->bytes_.resize(at + want);
            ssize_t n;
            do {
                n = read(in->fd_, in->bytes_.data() + at, want);
            } while (n < 0 && errno == EINTR);
            in->bytes_.resize(at + static_cast<size_t>(std::max<ssize_t>(n, 0)));
            if (n <= 0) {
                in->ended_ = true;
                if (n < 0)
                    in->failure_ = errno;
            }
        }
        return done;
    }
    static sf_count_t Seek(sf_count_t offset, int whence, void *self)
    {
        StreamInput *in = static_cast<StreamInput *>(self);
        const sf_count_t base = whence == SEEK_CUR   ? in->position_
                                : whence == SEEK_END ? kEndless
                                                     : 0;
        if (base + offset < 0 || (in->streaming_ && base + offset < in->position_))
            return -1;
        in->position_ = base + offset;
        return in->position_;
    }
    // What the decoder has taken is let go, in large steps.
    void Compact()
    {
        const sf_count_t taken = position_ - base_;
        if (!streaming_ || taken < static_cast<sf_count_t>(kReadAhead))
            return;
        const size_t n = static_cast<size_t>(
            std::min<sf_count_t>(taken, static_cast<sf_count_t>(bytes_.size())));
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
        base_ += static_cast<sf_count_t>(n);
    }

    int fd_;
    std::vector<unsigned char> bytes_;  // the stream from base_ on
    sf_count_t base_ = 0;
    sf_count_t position_ = 0;
    bool streaming_ = false;
    bool ended_ = false;
    int failure_ = 0;
};

class StreamSource : public BlockSource {
public:
    StreamSource(std::string name, std::unique_ptr<StreamInput> input, SNDFILE *file,
                 const SF_INFO &info)
        : name_(std::move(name)), input_(std::move(input)), file_(file), info_(info),
          block_bytes_(
              static_cast<size_t>(kBlockFrames * info.channels * SampleBytes(info.format))),
          buffer_(static_cast<size_t>(kBlockFrames * info.channels))
    {
        // A header that gives a length is held to it at the end; not a writer's placeholder
        // (all ones, nearly 2 GiB, or 0, which libsndfile takes as "to the end").
        constexpr sf_count_t kPlaceholderBytes = 0x7ffff000;
        if (info.frames > 0 &&
            info.frames < kPlaceholderBytes / static_cast<sf_count_t>(block_bytes_ / kBlockFrames))
            announced_ = info.frames;
    }
    ~StreamSource() override { sf_close(file_); }

    bool Ready() override
    {
        if (input_->Buffered() < block_bytes_)
            input_->Pump();
        return input_->Buffered() >= block_bytes_ || input_->ended();
    }
    int WaitFd() const override { return input_->ended() ? -1 : input_->fd(); }
    bool Live() const override { return live_; }

    int Next(PcmBlock *block) override
    {
        std::memset(block, 0, sizeof *block);
        if (!Ready())
            return 0;
        // Whole frames only: the rest of a frame cut by the end is no sound.
        const size_t frame_bytes = block_bytes_ / kBlockFrames;
        const sf_count_t frames =
            static_cast<sf_count_t>(std::min(input_->Buffered(), block_bytes_) / frame_bytes);
        const sf_count_t got = frames > 0 ? sf_readf_short(file_, buffer_.data(), frames) : 0;
        if (got <= 0) {
            finished_ = input_->ended();
            return 0;
        }
        const int channels = info_.channels;
        for (int i = 0; i < static_cast<int>(got); ++i) {
            const short *frame = &buffer_[static_cast<size_t>(i * channels)];
            block->data[0][i] = frame[0];
            block->data[1][i] = channels >= 2 ? frame[1] : frame[0];
        }
        frames_ += got;
        live_ = input_->Buffered() < block_bytes_ && !input_->ended();
        return static_cast<int>(got);
    }
    // A stream cannot go back: after a stop it goes on with what arrives.
    void Rewind() override {}
    double sample_rate() const override { return info_.samplerate; }
    double total_seconds() const override { return -1; }
    std::string Describe() const override
    {
        return name_ + ", a stream played as it arrives, " + std::to_string(info_.channels) +
               " channel(s) at " + std::to_string(info_.samplerate) + " Hz";
    }
    std::string EndProblem() const override
    {
        if (input_->failure() != 0)
            return "vpgls-play: " + name_ + ": cannot read it: " + std::strerror(input_->failure());
        if (finished_ && announced_ > 0 && frames_ < announced_)
            return "vpgls-play: " + name_ + ": truncated: the stream ended after " +
                   std::to_string(frames_) + " of the " + std::to_string(announced_) +
                   " frames its header announces";
        return std::string();
    }

private:
    std::string name_;
    std::unique_ptr<StreamInput> input_;
    SNDFILE *file_;
    SF_INFO info_;
    size_t block_bytes_;
    std::vector<short> buffer_;
    sf_count_t frames_ = 0;
    sf_count_t announced_ = 0;
    bool finished_ = false;  // the stream itself ended
    bool live_ = false;      // the next block was not there when this one was taken
};

}  // namespace

const char kRawFormats[] =
    "s8, u8, s16, s16be, s24, s24be, s32, s32be, f32, f32be, f64, ulaw, alaw";

bool ParseRawLayout(const std::string &text, RawLayout *layout, std::string *why)
{
    const size_t first = text.find(':');
    const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    auto whole = [](const std::string &s, long min, long max, int *out) {
        if (s.empty() || s.size() > 7 || s.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const long v = std::atol(s.c_str());
        if (v < min || v > max)
            return false;
        *out = static_cast<int>(v);
        return true;
    };
    if (second == std::string::npos) {
        *why = "RATE:CHANNELS:FORMAT, as 44100:2:s16";
        return false;
    }
    if (!whole(text.substr(0, first), 1, 1000000, &layout->rate)) {
        *why = "a RATE from 1 to 1000000 Hz";
        return false;
    }
    if (!whole(text.substr(first + 1, second - first - 1), 1, 64, &layout->channels)) {
        *why = "CHANNELS from 1 to 64";
        return false;
    }
    const std::string format = text.substr(second + 1);
    for (const RawName &r : kRawNames) {
        if (format == r.name) {
            layout->sf_format = SF_FORMAT_RAW | r.sf_format;
            return true;
        }
    }
    *why = std::string("a FORMAT of ") + kRawFormats;
    return false;
}

void WaitForFirstBytes(int fd, const std::string &name, bool terminal_input)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) == 0 && isatty(STDERR_FILENO) == 1)
        Say(terminal_input
                ? "vpgls-play: " + name +
                      " is a terminal: reading audio from it until Ctrl-D (Ctrl-C quits)"
                : "vpgls-play: " + name + ": waiting for " +
                      (name == "standard input" ? "audio on it" : "a writer") + " (Ctrl-C quits)");
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}

std::unique_ptr<BlockSource> OpenStreamSource(int fd, const std::string &name, const RawLayout &raw,
                                              std::vector<unsigned char> *bytes, std::string *error)
{
    auto input = std::make_unique<StreamInput>(fd);
    SF_INFO info{};
    if (raw.sf_format != 0) {
        info.samplerate = raw.rate;
        info.channels = raw.channels;
        info.format = raw.sf_format;
    }
    SNDFILE *file = input->Open(&info);
    if (file != nullptr && ReadsFrontToBack(info.format) && info.channels >= 1 &&
        info.samplerate >= 1) {
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        input->StartStreaming();
        return std::make_unique<StreamSource>(name, std::move(input), file, info);
    }
    if (file != nullptr)
        sf_close(file);
    if (raw.sf_format != 0) {
        *error = "vpgls-play: " + name + ": cannot read it as raw samples: " + sf_strerror(nullptr);
        return nullptr;
    }
    *bytes = input->Release();
    return nullptr;
}
