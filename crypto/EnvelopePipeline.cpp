#include "crypto/EnvelopePipeline.h"

#include "base/SecureWipe.h"
#include "crypto/EnvelopeStages.h"
#include "crypto/Utf8Stream.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace envelope_internal;

namespace {

// How many pieces are under way at once: one at each thread, and two spare
// for the fastest threads to run ahead.
constexpr int kPiecesUnderWay = 6;

// A batch of bytes on its way through the threads, with what it carries: data,
// the end of the stream, or the failure that ended it.
struct Batch
{
    enum class Mark
    {
        Data,
        End,
        Failed,
    };
    Mark mark = Mark::Data;
    PipelineOutcome failure;
    SecretBytes plain; // the plaintext's side: wiped when the batch goes
    std::unique_ptr<unsigned char[]> cipher; // sealing: the ciphertext; opening: the envelope's text
    qint64 capacity = 0; // what one read may bring
    unsigned char* data = nullptr; // where the batch's bytes start, in plain or cipher
    qint64 size = 0;

    // Room for a read of `wanted` bytes: plainFor and cipherFor tell what
    // each buffer needs for it. Only the reading thread calls this, while the
    // batch is its own.
    template<typename PlainSize, typename CipherSize>
    void makeRoom(qint64 wanted, PlainSize plainFor, CipherSize cipherFor)
    {
        if (capacity >= wanted) {
            return;
        }
        plain = SecretBytes(static_cast<int>(plainFor(wanted)));
        cipher.reset(new unsigned char[static_cast<size_t>(cipherFor(wanted))]);
        capacity = wanted;
    }

    void fail(PipelineOutcome::Kind kind, EnvelopeError error = EnvelopeError::CipherUnavailable)
    {
        mark = Mark::Failed;
        failure.kind = kind;
        failure.error = error;
    }
};

// The batches go round: from the free stage (0) through each thread's stage
// and back. Each stage has one thread taking from it, woken alone when a batch
// comes; every wait ends when the belt is stopped.
class Belt
{
public:
    explicit Belt(int stages)
        : m_stages(static_cast<size_t>(stages))
    { }

    // The next batch at the stage, in the order they were put; null once
    // stopped. The free stage makes a new batch (with no room yet) while fewer
    // than kPiecesUnderWay exist, so a short stream needs only one or two.
    Batch* take(int stage)
    {
        Stage& at = m_stages[static_cast<size_t>(stage)];
        std::unique_lock<std::mutex> lock(m_mutex);
        if (stage == 0 && at.queue.empty() && m_batches.size() < kPiecesUnderWay) {
            m_batches.push_back(std::make_unique<Batch>());
            return m_batches.back().get();
        }
        at.changed.wait(lock, [&] { return m_stopped || !at.queue.empty(); });
        if (m_stopped) {
            return nullptr;
        }
        Batch* const batch = at.queue.front();
        at.queue.pop_front();
        return batch;
    }

    void put(int stage, Batch* batch)
    {
        Stage& at = m_stages[static_cast<size_t>(stage)];
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            at.queue.push_back(batch);
        }
        at.changed.notify_one();
    }

    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
        }
        for (Stage& stage : m_stages) {
            stage.changed.notify_all();
        }
    }

private:
    struct Stage
    {
        std::deque<Batch*> queue;
        std::condition_variable changed;
    };
    std::mutex m_mutex;
    std::vector<Stage> m_stages;
    std::vector<std::unique_ptr<Batch>> m_batches;
    bool m_stopped = false;
};

// Pieces start small and double while reads fill them, up to the largest:
// a short text needs little memory to be brought in, a long one is read in
// few calls.
class PieceSizes
{
public:
    explicit PieceSizes(qint64 largest)
        : m_largest(largest)
        , m_next(std::min<qint64>(largest, 16 * 1024))
    { }
    qint64 next() const { return m_next; }
    void sawRead(qint64 got)
    {
        if (got == m_next) {
            m_next = std::min(m_largest, 2 * m_next);
        }
    }

private:
    qint64 m_largest;
    qint64 m_next;
};

// Threads that are stopped and joined on every way out of the caller's loop.
class Crew
{
public:
    explicit Crew(Belt& belt)
        : m_belt(belt)
    { }
    ~Crew()
    {
        m_belt.stop();
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    template<typename Work> void start(Work work) { m_threads.emplace_back(std::move(work)); }

private:
    Belt& m_belt;
    std::vector<std::thread> m_threads;
};

// The steps a batch goes through, each on its thread; the last, on the
// caller's, says how the stream ended once it has (nothing while it goes on).
using Step = std::function<void(Batch&)>;
using LastStep = std::function<std::optional<PipelineOutcome>(Batch&)>;

bool isLast(const Batch& batch)
{
    return batch.mark != Batch::Mark::Data;
}

// Runs the stream through the steps. The first pieces are read on the
// caller's thread: when the input ends within them (a message, a password
// exchange), the other steps run there too and no thread is started. Any
// longer input goes on threads, one a step, the batches going round.
PipelineOutcome runSteps(const std::vector<Step>& steps, const LastStep& lastStep)
{
    const int stages = static_cast<int>(steps.size()) + 1;
    Belt belt(stages);
    constexpr int kReadFirst = 2;
    std::vector<Batch*> early;
    do {
        Batch* const batch = belt.take(0);
        steps.front()(*batch);
        early.push_back(batch);
    } while (static_cast<int>(early.size()) < kReadFirst && !isLast(*early.back()));
    if (isLast(*early.back())) {
        for (Batch* const batch : early) {
            for (size_t k = 1; k < steps.size(); ++k) {
                steps[k](*batch);
            }
            if (const std::optional<PipelineOutcome> ended = lastStep(*batch)) {
                return *ended;
            }
        }
    }
    for (Batch* const batch : early) {
        belt.put(1, batch);
    }
    Crew crew(belt);
    for (int stage = 0; stage + 1 < stages; ++stage) {
        const Step& step = steps[static_cast<size_t>(stage)];
        crew.start([&belt, &step, stage] {
            for (;;) {
                Batch* const batch = belt.take(stage);
                if (!batch) {
                    return;
                }
                step(*batch);
                const bool last = isLast(*batch);
                belt.put(stage + 1, batch);
                if (last) {
                    return;
                }
            }
        });
    }
    for (;;) {
        Batch* const batch = belt.take(stages - 1);
        if (const std::optional<PipelineOutcome> ended = lastStep(*batch)) {
            return *ended;
        }
        belt.put(0, batch);
    }
}

// ---- Sealing: read and check | encrypt | encode and write ----

class SealReading
{
public:
    SealReading(const PipelineIo& io, qint64 piece, bool checkUtf8)
        : m_io(io)
        , m_pieces(piece)
        , m_checkUtf8(checkUtf8)
    { }

    void operator()(Batch& batch)
    {
        const qint64 wanted = m_pieces.next();
        batch.makeRoom(
            wanted, [](qint64 size) { return size; }, [](qint64 size) { return CbcSealStage::maxOutput(size); });
        const qint64 got = m_io.read(batch.plain.bytes().data(), wanted);
        m_pieces.sawRead(got);
        batch.data = batch.plain.data();
        batch.size = std::max<qint64>(got, 0);
        batch.mark = got > 0 ? Batch::Mark::Data : Batch::Mark::End;
        if (got < 0) {
            batch.fail(PipelineOutcome::Kind::ReadFailed);
        } else if (m_checkUtf8 && (got > 0 ? !m_utf8.feed(batch.data, got) : !m_utf8.finish())) {
            // The window's texts are UTF-8: anything else could never be opened there.
            batch.fail(PipelineOutcome::Kind::NotUtf8);
            batch.failure.utf8ErrorOffset = m_utf8.errorOffset();
            batch.failure.utf8CutShort = got == 0;
        }
    }

private:
    const PipelineIo& m_io;
    PieceSizes m_pieces;
    bool m_checkUtf8;
    Utf8StreamChecker m_utf8;
};

void encryptForSealing(CbcSealStage& cbc, Batch& batch)
{
    if (batch.mark == Batch::Mark::Failed) {
        return;
    }
    const qint64 encrypted = batch.mark == Batch::Mark::Data ? cbc.encrypt(batch.data, batch.size, batch.cipher.get())
                                                             : cbc.finish(batch.cipher.get());
    wipeMemory(batch.data, static_cast<size_t>(batch.size));
    batch.data = batch.cipher.get();
    batch.size = std::max<qint64>(encrypted, 0);
    if (encrypted < 0) {
        cbc.clear();
        batch.fail(PipelineOutcome::Kind::EnvelopeFailed);
    }
}

// ---- Opening: read | decode | decrypt | check and write ----

class OpenReading
{
public:
    OpenReading(const PipelineIo& io, qint64 piece)
        : m_io(io)
        , m_pieces(piece)
    { }

    void operator()(Batch& batch)
    {
        // The text in one buffer; in the other, the cipher step's room, the
        // bytes the text decodes to, and the one byte the writer may add.
        const qint64 wanted = m_pieces.next();
        batch.makeRoom(
            wanted, [](qint64 size) { return CbcOpenStage::kRoomBefore + EnvelopeTextStage::maxOutput(size) + 1; },
            [](qint64 size) { return size; });
        const qint64 got = m_io.read(reinterpret_cast<char*>(batch.cipher.get()), wanted);
        m_pieces.sawRead(got);
        batch.size = std::max<qint64>(got, 0);
        batch.mark = got > 0 ? Batch::Mark::Data : Batch::Mark::End;
        if (got < 0) {
            batch.fail(PipelineOutcome::Kind::ReadFailed);
        }
    }

private:
    const PipelineIo& m_io;
    PieceSizes m_pieces;
};

void decodeForOpening(EnvelopeTextStage& text, Batch& batch)
{
    batch.data = batch.plain.data() + CbcOpenStage::kRoomBefore;
    if (batch.mark == Batch::Mark::End) {
        if (const std::optional<EnvelopeError> badEnd = text.endOfText()) {
            batch.fail(PipelineOutcome::Kind::EnvelopeFailed, *badEnd);
        }
    } else if (batch.mark == Batch::Mark::Data) {
        const Result<qint64, EnvelopeError> decoded
            = text.decode(reinterpret_cast<const char*>(batch.cipher.get()), batch.size, batch.data);
        batch.size = decoded ? decoded.value() : 0;
        if (!decoded) {
            batch.fail(PipelineOutcome::Kind::EnvelopeFailed, decoded.error());
        }
    }
}

void decryptForOpening(CbcOpenStage& cbc, Batch& batch)
{
    if (batch.mark == Batch::Mark::Failed) {
        return;
    }
    const Result<qint64, EnvelopeError> plain = batch.mark == Batch::Mark::Data
        ? cbc.decrypt(batch.data, batch.size, batch.data)
        : cbc.finish(batch.data = batch.plain.data());
    batch.size = plain ? plain.value() : 0;
    if (!plain) {
        cbc.clear();
        batch.fail(PipelineOutcome::Kind::EnvelopeFailed, plain.error());
    }
}

PipelineOutcome failed(PipelineOutcome::Kind kind, EnvelopeError error = EnvelopeError::CipherUnavailable)
{
    PipelineOutcome outcome;
    outcome.kind = kind;
    outcome.error = error;
    return outcome;
}

} // namespace

struct SealPipeline::Private
{
    CbcSealStage cbc;
    QByteArray iv;
    qint64 piece = kPipelinePiece;
    std::optional<EnvelopeError> error;
    bool ran = false;

    void start(const QByteArray& passwordUtf8, const QByteArray& givenIv, qint64 givenPiece)
    {
        Q_ASSERT(givenIv.size() == kIvSize && givenPiece > 0 && givenPiece <= kPipelinePiece);
        iv = givenIv;
        piece = givenPiece;
        if (!cbc.start(passwordUtf8, reinterpret_cast<const unsigned char*>(iv.constData()))) {
            error = EnvelopeError::CipherUnavailable;
        }
    }
};

SealPipeline::SealPipeline(const QByteArray& passwordUtf8)
    : d(std::make_unique<Private>())
{
    ErrorQueueGuard errorQueue;
    const std::optional<QByteArray> iv = drawIv();
    if (!iv) {
        // Never seal under a predictable IV.
        d->error = EnvelopeError::RandomUnavailable;
        return;
    }
    d->start(passwordUtf8, *iv, kPipelinePiece);
}

SealPipeline::SealPipeline(const QByteArray& passwordUtf8, const QByteArray& iv, qint64 piece)
    : d(std::make_unique<Private>())
{
    ErrorQueueGuard errorQueue;
    d->start(passwordUtf8, iv, piece);
}

SealPipeline::~SealPipeline() = default;

std::optional<EnvelopeError> SealPipeline::error() const
{
    return d->error;
}

PipelineOutcome SealPipeline::run(const PipelineIo& io)
{
    ErrorQueueGuard errorQueue;
    if (d->error || d->ran) {
        return failed(PipelineOutcome::Kind::EnvelopeFailed, d->error.value_or(EnvelopeError::CipherUnavailable));
    }
    d->ran = true;
    Base64Encoder base64;
    // The IV's text, the batch's, and the one byte the writer may add:
    // brought in only as far as it is written.
    const std::unique_ptr<char[]> text(new char[static_cast<size_t>(kMaxSealWrite + 1)]);
    bool first = true;
    CbcSealStage& cbc = d->cbc;
    SealReading reading(io, d->piece, m_checkUtf8);
    const LastStep encodeAndWrite = [&](Batch& batch) -> std::optional<PipelineOutcome> {
        if (batch.mark == Batch::Mark::Failed) {
            return batch.failure;
        }
        qint64 length = 0;
        if (first) {
            length += base64.encode(reinterpret_cast<const unsigned char*>(d->iv.constData()), kIvSize, text.get());
            first = false;
        }
        length += base64.encode(batch.data, batch.size, text.get() + length);
        const bool last = batch.mark == Batch::Mark::End;
        if (last) {
            length += base64.finish(text.get() + length);
        }
        if (!io.write(text.get(), length, last)) {
            return failed(PipelineOutcome::Kind::WriteFailed);
        }
        return last ? std::optional<PipelineOutcome>(PipelineOutcome {}) : std::nullopt;
    };
    return runSteps({std::ref(reading), [&cbc](Batch& batch) { encryptForSealing(cbc, batch); }}, encodeAndWrite);
}

struct OpenPipeline::Private
{
    explicit Private(EnvelopeOpener::TextEncoding encoding)
        : text(encoding == EnvelopeOpener::TextEncoding::Utf8)
    { }
    EnvelopeTextStage text;
    CbcOpenStage cbc;
    qint64 piece = kPipelinePiece;
    bool checkUtf8 = true;
    bool started = false;
    bool ran = false;
};

OpenPipeline::OpenPipeline(const QByteArray& passwordUtf8, EnvelopeOpener::TextEncoding encoding, qint64 piece,
    EnvelopeOpener::Utf8Check check)
    : d(std::make_unique<Private>(encoding))
{
    d->checkUtf8 = check == EnvelopeOpener::Utf8Check::Checked;
    ErrorQueueGuard errorQueue;
    Q_ASSERT(piece > 0 && piece <= kPipelinePiece);
    d->piece = piece;
    d->started = d->cbc.start(passwordUtf8);
}

OpenPipeline::~OpenPipeline() = default;

PipelineOutcome OpenPipeline::run(const PipelineIo& io)
{
    ErrorQueueGuard errorQueue;
    if (!d->started || d->ran) {
        return failed(PipelineOutcome::Kind::EnvelopeFailed);
    }
    d->ran = true;
    Utf8StreamChecker utf8;
    EnvelopeTextStage& text = d->text;
    CbcOpenStage& cbc = d->cbc;
    OpenReading reading(io, d->piece);
    const LastStep checkAndWrite = [&](Batch& batch) -> std::optional<PipelineOutcome> {
        if (batch.mark == Batch::Mark::Failed) {
            return batch.failure;
        }
        const bool last = batch.mark == Batch::Mark::End;
        if (d->checkUtf8 && (!utf8.feed(batch.data, batch.size) || (last && !utf8.finish()))) {
            return failed(PipelineOutcome::Kind::EnvelopeFailed, EnvelopeError::InvalidUtf8);
        }
        const bool written = io.write(reinterpret_cast<char*>(batch.data), batch.size, last);
        wipeMemory(batch.data, static_cast<size_t>(batch.size));
        if (!written) {
            return failed(PipelineOutcome::Kind::WriteFailed);
        }
        return last ? std::optional<PipelineOutcome>(PipelineOutcome {}) : std::nullopt;
    };
    return runSteps({std::ref(reading), [&text](Batch& batch) { decodeForOpening(text, batch); },
                        [&cbc](Batch& batch) { decryptForOpening(cbc, batch); }},
        checkAndWrite);
}
