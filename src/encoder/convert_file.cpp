#include "encoder/convert_file.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sys/stat.h>

#include "discovery/source_path.h"
#include "encoder/encoder_arguments.h"
#include "encoder/encoder_log.h"
#include "encoder/find_program.h"
#include "encoder/process.h"
#include "encoder/target_check.h"
#include "encoder/target_comments.h"
#include "encoder/temporary.h"
#include "support/interrupt.h"
#include "support/read_only_file.h"
#include "support/system_error.h"

namespace {

MaybeError runEncoder(const std::string& inputPath, const std::string& targetPath, const EncoderSettings& settings,
                      ProgramLookup& encoderLookup, EncoderLog& log)
{
    std::vector<std::string> arguments = encoderArguments(inputPath, targetPath, settings);
    arguments.insert(arguments.begin(), "ffmpeg");
    for (int attempt = 0;; ++attempt) {
        Result<std::string> encoder = encoderLookup.find(std::getenv("PATH"));
        if (encoder.error()) {
            return encoder.error();
        }
        ProgramEnd end =
            runProgram(encoder.value(), arguments, [&log](std::string_view piece) { appendEncoderLog(log, piece); });
        if (end.Started || attempt == 1) {
            return end.Error;
        }
        encoderLookup.forget(encoder.value());
    }
}

// A target cut short by a broken input is whole as an Ogg stream; only the length its input's
// header states tells it apart.
MaybeError checkTargetLength(const TargetStream& stream, const std::optional<HeaderLength>& inputLength,
                             const std::string& inputPath, const std::string& targetPath)
{
    if (!stream.Seconds || !inputLength) {
        return std::nullopt;
    }
    return checkInputLength(*stream.Seconds, *inputLength, targetPath, inputPath);
}

// What the target records of its input: where it is from the target, and what it was when its
// encode began.
Result<SourceRecord> recordOf(const std::string& inputPath, const std::string& targetPath,
                              const EncoderSettings& settings, const FileIdentity& input, RunContext& context)
{
    std::unique_lock guard(context.SourcesLock);
    Result<std::string> source = sourceFromTarget(inputPath, targetPath, context.Sources);
    guard.unlock();
    if (source.error()) {
        return *source.error();
    }
    return SourceRecord{source.value(), input.Size, input.ModifiedNs, recordedSettings(settings), false};
}

// Whether the file at target now is this input's target as well, made by another run since
// the plan looked: that one may be replaced, as the plan would have judged.
bool sameSourceStands(const std::string& target, const SourceRecord& record)
{
    std::optional<RegularFile> file = openRegularFile(target);
    if (!file) {
        return false;
    }
    Result<std::optional<SourceRecord>> found = readSourceRecord(file->Fd.get(), target);
    return !found.error() && found.value() && found.value()->Source == record.Source;
}

// Everything between a temporary made and a target named; the temporary goes on any failure.
MaybeError encodeAside(const std::string& inputPath, const std::string& targetPath, const EncoderSettings& settings,
                       const HeaderLook& inputHeader, const SourceRecord& record, TargetResult& conversion,
                       Temporary& temporary, RunContext& context)
{
    // Exit status 0 is not enough: on a full disk the encoder still exits 0 over a cut-short
    // target.
    EncoderLog log;
    MaybeError error = runEncoder(inputPath, temporary.Path, settings, context.Encoder, log);
    conversion.EncoderLog = log.Tail;
    if (settings.Gain) {
        conversion.Loudness = integratedLoudness(log.Tail);
    }
    if (interruptSignal() != 0) {
        return std::nullopt; // Cut short, or whole by chance: the caller publishes nothing now.
    }
    if (!error) {
        // Before the length check: a file replaced meanwhile may have another length.
        if (Result<FileIdentity> after = regularInput(inputPath); after.error() || after.value() != conversion.Input) {
            return Error{inputPath + " changed while it was converted"};
        }
        // The encoder's output is checked while its comments are rewritten: it is read once.
        WrittenComments written = writeTargetComments(inputPath, inputHeader.Found, temporary, targetPath, record,
                                                      conversion.Loudness, context.Covers, conversion.CoverLeftOut);
        error = written.Stream.error();
        // The encoder exited 0 over a whole stream: what it said on the way were warnings, not the cause.
        MaybeError length =
            error ? std::nullopt : checkTargetLength(written.Stream.value(), inputHeader.Length, inputPath, targetPath);
        if (error || length) {
            conversion.CoverLeftOut.clear(); // No target was made to leave a picture out of.
        }
        if (length) {
            return Error{"ffmpeg conversion failed: " + length->Text};
        }
        if (!error) {
            error = written.Error;
        }
    }
    if (error) {
        std::string reason = encoderReason(log.Tail, temporary.Path, targetPath);
        return Error{"ffmpeg conversion failed: " + error->Text + (reason.empty() ? "" : ": " + reason)};
    }
    return std::nullopt;
}

// The earlier target of the same file, copied aside with the record made for this input and
// target.
MaybeError copyAside(const EarlierTarget& earlier, const std::string& inputPath, const std::string& targetPath,
                     const std::optional<HeaderLength>& inputLength, const SourceRecord& record,
                     const TargetResult& conversion, const Temporary& temporary)
{
    if (conversion.Input.Size != earlier.SourceSize || conversion.Input.ModifiedNs != earlier.SourceModifiedNs) {
        return Error{inputPath + " is not the file " + earlier.Path + " was made from"};
    }
    ReadOnlyFile opened(earlier.Path);
    if (opened.Fd < 0) {
        return systemError("open", earlier.Path, errno);
    }
    Result<FileIdentity> identity = identityOfOpen(opened.Fd, earlier.Path);
    if (identity.error() || fingerprintOf(identity.value()) != earlier.Fingerprint) {
        return identity.error() ? identity.error() : Error{"target " + earlier.Path + " changed since it was checked"};
    }
    MaybeError error = copyTargetWithRecord(opened.Fd, earlier.Path, temporary, targetPath, record);
    if (!error) {
        Result<TargetStream> stream = checkTarget(temporary.Fd.get(), targetPath);
        error = stream.error() ? stream.error() : checkTargetLength(stream.value(), inputLength, inputPath, targetPath);
    }
    if (Result<FileIdentity> after = regularInput(inputPath);
        !error && (after.error() || after.value() != conversion.Input)) {
        error = Error{inputPath + " changed while it was converted"};
    }
    return error;
}

// What fills a target's temporary once the record of its source is known.
using FillTemporary =
    std::function<MaybeError(const SourceRecord& record, TargetResult& conversion, Temporary& temporary)>;

// Every making of a target: the input's identity, a temporary, the record, the filling, and the
// temporary given the target's name or removed.
TargetResult makeTarget(const std::string& inputPath, const std::string& targetPath, const EncoderSettings& settings,
                        Publishing publishing, RunContext& context, const FillTemporary& fill)
{
    TargetResult conversion;
    Result<Temporary> temporary = beginTarget(inputPath, targetPath, context.Temporaries, conversion.Input);
    if (temporary.error()) {
        conversion.Error = temporary.error();
        return conversion;
    }
    Result<SourceRecord> record = recordOf(inputPath, targetPath, settings, conversion.Input, context);
    conversion.Error = record.error() ? record.error() : fill(record.value(), conversion, temporary.value());
    settleTemporary(
        conversion, temporary.value(), targetPath,
        [&] { return publishing.Replace || (!record.error() && sameSourceStands(targetPath, record.value())); },
        publishing.Durable);
    return conversion;
}

} // namespace

TargetResult convertFile(const std::string& inputPath, const std::string& targetPath, const EncoderSettings& settings,
                         Publishing publishing, const HeaderLook& inputHeader, RunContext& context)
{
    return makeTarget(inputPath, targetPath, settings, publishing, context,
                      [&](const SourceRecord& record, TargetResult& conversion, Temporary& temporary) {
                          return encodeAside(inputPath, targetPath, settings, inputHeader, record, conversion,
                                             temporary, context);
                      });
}

TargetResult moveTarget(const EarlierTarget& earlier, const std::string& inputPath, const std::string& targetPath,
                        const EncoderSettings& settings, Publishing publishing,
                        const std::optional<HeaderLength>& inputLength, RunContext& context)
{
    return makeTarget(inputPath, targetPath, settings, publishing, context,
                      [&](const SourceRecord& record, TargetResult& conversion, Temporary& temporary) {
                          return copyAside(earlier, inputPath, targetPath, inputLength, record, conversion, temporary);
                      });
}

Result<FileIdentity> regularInput(const std::string& inputPath)
{
    struct stat info {};
    if (stat(inputPath.c_str(), &info) != 0) {
        return systemError("stat", inputPath, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return Error{inputPath + " is not a regular file"};
    }
    return identityOf(info);
}

Result<Temporary> beginTarget(const std::string& inputPath, const std::string& targetPath, RunTemporaries& temporaries,
                              FileIdentity& input)
{
    Result<FileIdentity> regular = regularInput(inputPath);
    if (regular.error()) {
        return *regular.error();
    }
    input = regular.value();
    return createTemporary(targetPath, temporaries);
}

void settleTemporary(TargetResult& conversion, Temporary& temporary, const std::string& targetPath,
                     const MayReplace& mayReplace, bool durable)
{
    // Nothing takes a target's name once the signal came, however far its making got.
    conversion.Interrupted = interruptSignal() != 0;
    if (!conversion.Error && !conversion.Interrupted) {
        Result<FileIdentity> published = publishTemporary(temporary, targetPath, mayReplace, durable);
        conversion.Error = published.error();
        if (!conversion.Error) {
            conversion.Target = published.value();
        }
    }
    if (conversion.Error || conversion.Interrupted) {
        MaybeError removal = discardTemporary(temporary);
        if (conversion.Interrupted) {
            conversion.Error = removal;
        }
    }
}
