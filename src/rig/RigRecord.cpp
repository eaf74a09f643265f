// The rig's side of the run's record: draining it and writing it to a file.
#include "rig/Rig.h"

#include "port/RunFormats.h"

#include <QFile>
#include <QSaveFile>

const RunRecord &Rig::Record()
{
    player.DrainRecord();
    if (runOpen)
        DrainCrystalSteps();
    return player.Record();
}

RigResult Rig::RunRecorded()
{
    if (Record().Size() == 0)
        return {RigCode::NoRun, "Nothing to export", "No step has been played yet.", 0};
    return {};
}

RigResult Rig::ExportRun(const std::string &path, Door)
{
    if (RigResult recorded = RunRecorded(); !recorded.Ok())
        return recorded;
    const RunRecord &record = Record();
    const QString name = QFile::decodeName(path.c_str());
    QSaveFile file(name);
    const auto failed = [&] {
        return RigResult{RigCode::ExportFailed, "Could not export the run",
                         path + ": " + file.errorString().toStdString(), 0};
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed();
    const TextSink sink = [&file](const std::string &text) {
        return file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
    };
    const bool vcd = name.endsWith(".vcd", Qt::CaseInsensitive);
    if (!(vcd ? WriteRunVcd(record, sink) : WriteRunCsv(record, sink)) || !file.commit())
        return failed();
    LogEvent("Run exported to %s: %llu steps", path.c_str(), static_cast<unsigned long long>(record.Size()));
    return {};
}
