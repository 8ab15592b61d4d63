#include "crypto/EnvelopePipeline.h"

#include "base/SecureWipe.h"
#include "crypto/EnvelopeStages.h"
#include "crypto/Utf8Stream.h"

#include <condition_variable>
#include <deque>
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
    std::vector<unsigned char> cipher; // sealing: the ciphertext; opening: the envelope's text
    unsigned char* data = nullptr; // where the batch's bytes start, in plain or cipher
    qint64 size = 0;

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
    Belt(int stages, std::vector<std::unique_ptr<Batch>> batches)
        : m_stages(static_cast<size_t>(stages))
        , m_batches(std::move(batches))
    {
        for (const std::unique_ptr<Batch>& batch : m_batches) {
            m_stages[0].queue.push_back(batch.get());
        }
    }

    // The next batch at the stage, in the order they were put; null once stopped.
    Batch* take(int stage)
    {
        Stage& at = m_stages[static_cast<size_t>(stage)];
        std::unique_lock<std::mutex> lock(m_mutex);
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

// ---- Sealing: read and check | encrypt | encode and write ----

enum SealStage
{
    SealFree,
    SealRead,
    SealEncrypted,
    kSealStages,
};

void readForSealing(Belt& belt, const PipelineIo& io, qint64 piece)
{
    Utf8StreamChecker utf8;
    for (;;) {
        Batch* const batch = belt.take(SealFree);
        if (!batch) {
            return;
        }
        const qint64 got = io.read(batch->plain.bytes().data(), piece);
        batch->data = batch->plain.data();
        batch->size = std::max<qint64>(got, 0);
        batch->mark = got > 0 ? Batch::Mark::Data : Batch::Mark::End;
        if (got < 0) {
            batch->fail(PipelineOutcome::Kind::ReadFailed);
        } else if (got > 0 ? !utf8.feed(batch->data, got) : !utf8.finish()) {
            // The window's texts are UTF-8: anything else could never be opened there.
            batch->fail(PipelineOutcome::Kind::NotUtf8);
            batch->failure.utf8ErrorOffset = utf8.errorOffset();
            batch->failure.utf8CutShort = got == 0;
        }
        const bool last = batch->mark != Batch::Mark::Data;
        belt.put(SealRead, batch);
        if (last) {
            return;
        }
    }
}

void encryptForSealing(Belt& belt, CbcSealStage& cbc)
{
    for (;;) {
        Batch* const batch = belt.take(SealRead);
        if (!batch) {
            return;
        }
        if (batch->mark != Batch::Mark::Failed) {
            const qint64 encrypted = batch->mark == Batch::Mark::Data
                ? cbc.encrypt(batch->data, batch->size, batch->cipher.data())
                : cbc.finish(batch->cipher.data());
            wipeMemory(batch->data, static_cast<size_t>(batch->size));
            batch->data = batch->cipher.data();
            batch->size = std::max<qint64>(encrypted, 0);
            if (encrypted < 0) {
                cbc.clear();
                batch->fail(PipelineOutcome::Kind::EnvelopeFailed);
            }
        }
        const bool last = batch->mark != Batch::Mark::Data;
        belt.put(SealEncrypted, batch);
        if (last) {
            return;
        }
    }
}

// ---- Opening: read | decode | decrypt | check and write ----

enum OpenStage
{
    OpenFree,
    OpenRead,
    OpenDecoded,
    OpenDecrypted,
    kOpenStages,
};

void readForOpening(Belt& belt, const PipelineIo& io, qint64 piece)
{
    for (;;) {
        Batch* const batch = belt.take(OpenFree);
        if (!batch) {
            return;
        }
        const qint64 got = io.read(reinterpret_cast<char*>(batch->cipher.data()), piece);
        batch->size = std::max<qint64>(got, 0);
        batch->mark = got > 0 ? Batch::Mark::Data : Batch::Mark::End;
        if (got < 0) {
            batch->fail(PipelineOutcome::Kind::ReadFailed);
        }
        const bool last = batch->mark != Batch::Mark::Data;
        belt.put(OpenRead, batch);
        if (last) {
            return;
        }
    }
}

void decodeForOpening(Belt& belt, EnvelopeTextStage& text)
{
    for (;;) {
        Batch* const batch = belt.take(OpenRead);
        if (!batch) {
            return;
        }
        batch->data = batch->plain.data() + CbcOpenStage::kRoomBefore;
        if (batch->mark == Batch::Mark::End) {
            if (const std::optional<EnvelopeError> badEnd = text.endOfText()) {
                batch->fail(PipelineOutcome::Kind::EnvelopeFailed, *badEnd);
            }
        } else if (batch->mark == Batch::Mark::Data) {
            const Result<qint64, EnvelopeError> decoded
                = text.decode(reinterpret_cast<const char*>(batch->cipher.data()), batch->size, batch->data);
            batch->size = decoded ? decoded.value() : 0;
            if (!decoded) {
                batch->fail(PipelineOutcome::Kind::EnvelopeFailed, decoded.error());
            }
        }
        const bool last = batch->mark != Batch::Mark::Data;
        belt.put(OpenDecoded, batch);
        if (last) {
            return;
        }
    }
}

void decryptForOpening(Belt& belt, CbcOpenStage& cbc)
{
    for (;;) {
        Batch* const batch = belt.take(OpenDecoded);
        if (!batch) {
            return;
        }
        if (batch->mark != Batch::Mark::Failed) {
            const Result<qint64, EnvelopeError> plain = batch->mark == Batch::Mark::Data
                ? cbc.decrypt(batch->data, batch->size, batch->data)
                : cbc.finish(batch->data = batch->plain.data());
            batch->size = plain ? plain.value() : 0;
            if (!plain) {
                cbc.clear();
                batch->fail(PipelineOutcome::Kind::EnvelopeFailed, plain.error());
            }
        }
        const bool last = batch->mark != Batch::Mark::Data;
        belt.put(OpenDecrypted, batch);
        if (last) {
            return;
        }
    }
}

std::vector<std::unique_ptr<Batch>> makeBatches(int plainSize, size_t cipherSize)
{
    std::vector<std::unique_ptr<Batch>> batches;
    for (int i = 0; i < kPiecesUnderWay; ++i) {
        auto batch = std::make_unique<Batch>();
        batch->plain = SecretBytes(plainSize);
        batch->cipher.resize(cipherSize);
        batches.push_back(std::move(batch));
    }
    return batches;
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
    const qint64 piece = d->piece;
    Base64Encoder base64;
    // The IV's text, the batch's, and the one byte the writer may add.
    std::vector<char> text(static_cast<size_t>(kMaxSealWrite + 1));

    Belt belt(kSealStages, makeBatches(static_cast<int>(piece), static_cast<size_t>(CbcSealStage::maxOutput(piece))));
    Crew crew(belt);
    CbcSealStage& cbc = d->cbc;
    crew.start([&belt, &io, piece] { readForSealing(belt, io, piece); });
    crew.start([&belt, &cbc] { encryptForSealing(belt, cbc); });

    bool first = true;
    for (;;) {
        Batch* const batch = belt.take(SealEncrypted);
        if (batch->mark == Batch::Mark::Failed) {
            return batch->failure;
        }
        qint64 length = 0;
        if (first) {
            length += base64.encode(reinterpret_cast<const unsigned char*>(d->iv.constData()), kIvSize, text.data());
            first = false;
        }
        length += base64.encode(batch->data, batch->size, text.data() + length);
        const bool last = batch->mark == Batch::Mark::End;
        if (last) {
            length += base64.finish(text.data() + length);
        }
        belt.put(SealFree, batch);
        if (!io.write(text.data(), length, last)) {
            return failed(PipelineOutcome::Kind::WriteFailed);
        }
        if (last) {
            return {};
        }
    }
}

struct OpenPipeline::Private
{
    explicit Private(EnvelopeOpener::TextEncoding encoding)
        : text(encoding == EnvelopeOpener::TextEncoding::Utf8)
    { }
    EnvelopeTextStage text;
    CbcOpenStage cbc;
    qint64 piece = kPipelinePiece;
    bool started = false;
    bool ran = false;
};

OpenPipeline::OpenPipeline(const QByteArray& passwordUtf8, EnvelopeOpener::TextEncoding encoding, qint64 piece)
    : d(std::make_unique<Private>(encoding))
{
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
    const qint64 piece = d->piece;
    Utf8StreamChecker utf8;
    // The cipher step's room, the bytes a piece decodes to, and the one byte the writer may add.
    // (The envelope's text is read into the batch's other buffer.)
    const qint64 batchSize = CbcOpenStage::kRoomBefore + EnvelopeTextStage::maxOutput(piece) + 1;
    Belt belt(kOpenStages, makeBatches(static_cast<int>(batchSize), static_cast<size_t>(piece)));
    Crew crew(belt);
    EnvelopeTextStage& text = d->text;
    CbcOpenStage& cbc = d->cbc;
    crew.start([&belt, &io, piece] { readForOpening(belt, io, piece); });
    crew.start([&belt, &text] { decodeForOpening(belt, text); });
    crew.start([&belt, &cbc] { decryptForOpening(belt, cbc); });

    for (;;) {
        Batch* const batch = belt.take(OpenDecrypted);
        if (batch->mark == Batch::Mark::Failed) {
            return batch->failure;
        }
        const bool last = batch->mark == Batch::Mark::End;
        if (!utf8.feed(batch->data, batch->size) || (last && !utf8.finish())) {
            return failed(PipelineOutcome::Kind::EnvelopeFailed, EnvelopeError::InvalidUtf8);
        }
        const bool written = io.write(reinterpret_cast<char*>(batch->data), batch->size, last);
        wipeMemory(batch->data, static_cast<size_t>(batch->size));
        belt.put(OpenFree, batch);
        if (!written) {
            return failed(PipelineOutcome::Kind::WriteFailed);
        }
        if (last) {
            return {};
        }
    }
}
