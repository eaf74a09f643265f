// RecoveryKeeper: this copy's recovery file, kept up to date while the work is
// unsaved, so that even an end that runs no code (kill -9, power loss) leaves
// the work of a few seconds before. The owner hands it copies of the work; a
// thread of its own formats and writes them (a newer job for a file replaces
// one not yet begun), so the GUI thread pays only for the copy.
// Keep, Drop, WriteNow and Adopt: the owner's thread (the GUI thread). The
// failure callback runs on the keeper's thread.
#pragma once

#include "pattern/PatternFile.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class RecoveryClaim;

class RecoveryKeeper
{
public:
    // Told of each background write that failed, with its errno.
    using Failure = std::function<void(const std::string &path, int error)>;

    explicit RecoveryKeeper(Failure onFailure);
    // Finishes what is queued (a removal after a Discard must happen), then
    // gives up the claim. The file stays if the work was kept in it.
    ~RecoveryKeeper();
    RecoveryKeeper(const RecoveryKeeper &) = delete;
    RecoveryKeeper &operator=(const RecoveryKeeper &) = delete;

    // In the background: the file holds this work.
    void Keep(PatternFileContent pattern, std::string fileName);
    // In the background: the work is saved or dropped, so the file goes.
    void Drop();
    // On this thread, once no background write runs (waiting for one at most
    // a few seconds): false with errno set when the file could not be written.
    bool WriteNow(const PatternFileContent &pattern, const std::string &fileName);
    // Restored work: its file and claim become this copy's own, and a file of
    // this copy's own goes.
    void Adopt(const std::string &path, std::unique_ptr<RecoveryClaim> claim);

    // This copy's file; empty until the first Keep, WriteNow or Adopt.
    const std::string &Path() const { return path; }

private:
    struct Job
    {
        bool remove = false;
        std::string path;
        PatternFileContent pattern;
        std::string fileName;
    };
    void Post(Job job);
    void Run();
    void ChoosePath();

    Failure onFailure;
    std::string path;
    std::unique_ptr<RecoveryClaim> claim;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> queue; // at most one job per path: a newer one replaces it
    bool busy = false;
    bool stopping = false;
    std::thread worker; // started at the first job
};
