#pragma once
// One program per configuration folder. Each program reads the configuration at its start and
// writes its whole copy back while it runs and at its close, so a second program on the same
// folder would write back what the first saved with its own older copy. The first start holds a
// lock file in the per-user folder for as long as it runs; a second start on that folder is
// refused, writes nothing and tells the first, whose log names it.
//
// The lock is an flock on "qa-plans.lock": the system releases it when its holder ends in any
// way, so a program killed or crashed never stops the next start. The holder writes its process
// id into the file and empties it at a clean close; an id found there by the next holder is that
// of a program that ended without closing, and the log says its lock was taken over. The holder
// listens on the socket "qa-plans.socket" beside it, where a refused start connects; the peer's
// process id comes from the system, not from the peer. GUI thread.

#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

inline constexpr const char* kLockFileName = "qa-plans.lock";
inline constexpr const char* kStartSocketName = "qa-plans.socket";

class TConfigurationLock {
 public:
  enum class TState {
    Held,           // this program holds the folder
    HeldByAnother,  // another running program does: this start must end
    Unavailable,    // no lock could be made (Failure says why)
  };

  // Tries to take the lock of an existing folder. Writes only when it takes it.
  explicit TConfigurationLock(const QString& folder);
  // A holder empties the lock file and removes its socket, then the system releases the lock.
  ~TConfigurationLock();
  TConfigurationLock(const TConfigurationLock&) = delete;
  TConfigurationLock& operator=(const TConfigurationLock&) = delete;

  TState State() const { return state_; }
  const QString& Folder() const { return folder_; }
  // What a program that ended without closing left in the lock file (its process id); empty
  // when the file was empty (a clean close, or the first start ever).
  const QString& StaleOwner() const { return staleOwner_; }
  // Why the lock is unavailable, or why a holder does not hear refused starts; empty otherwise.
  const QString& Failure() const { return failure_; }

  // In the holder: `heard` is called from the event loop with the process id of each start that
  // was refused on this folder (only those of this user). False, with Failure set, when the
  // socket cannot be made.
  bool HearRefusedStarts(std::function<void(qint64)> heard);
  // In a refused start: tells the holder. A holder that has just taken the lock and does not
  // listen yet is waited for up to two seconds; one that does not listen by then is not told.
  void TellHolder() const;

 private:
  void Accept();
  QByteArray SocketPath() const;

  QString folder_;
  TState state_ = TState::Unavailable;
  QString staleOwner_;
  QString failure_;
  int folderFd_ = -1;
  int lockFd_ = -1;
  int listenFd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void(qint64)> heard_;
};

// What the program does with the per-user folder before its window opens: creates the folder,
// takes its lock, logs a stale lock taken over or a lock that cannot be made, and logs each
// refused start while it runs. Null when there is no folder to lock (the window then reports
// why the settings cannot be opened).
std::unique_ptr<TConfigurationLock> LockUserConfiguration();

// A start refused because another program holds the folder: tells the holder, and shows and
// writes to the error output in the configuration's language that the program already runs with
// this configuration, naming the folder. Returns when the box is answered. Writes no file.
void RefuseSecondStart(const TConfigurationLock& lock);
