// The simulated modem's QMI control node (/dev/cdc-wdmN or /dev/qcqmiN): a one-file FUSE mount that
// behaves like the kernel's character device. Bytes pass unchanged both ways (a pty would rewrite
// them), each read returns one whole message (or its first part when the reader's buffer is smaller;
// the rest follows on the next read), a non-blocking read with nothing queued fails with EAGAIN, a
// blocking one waits, and poll/epoll report the node readable while a message is queued.
//
// The node is served from the simulator's own poll loop: poll fd() and call serve() when it is
// readable. Nothing here blocks.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct fuse_session;
struct fuse_pollhandle;
struct fuse_req;

namespace modemsim {

class QmiNode {
 public:
  // Creates `path` as an empty file and mounts the node on it; throws std::runtime_error on failure.
  explicit QmiNode(std::string path);
  ~QmiNode();  // unmounts and removes the file: readers see the node go away
  QmiNode(const QmiNode&) = delete;
  QmiNode& operator=(const QmiNode&) = delete;

  int fd() const;
  // Serves the requests waiting on the mount; bytes written to the node go to `on_write`.
  void serve(const std::function<void(std::string_view)>& on_write);
  // Queues one message for the readers of the node.
  void push(std::string message);
  const std::string& path() const { return path_; }

  // Called by the file-system callbacks.
  struct Ops;

 private:
  void wake();
  void answer_waiting_reads();

  std::string path_;
  fuse_session* se_ = nullptr;
  bool mounted_ = false;
  std::deque<std::string> queue_;
  struct Waiting {
    fuse_req* req;
    size_t size;
  };
  std::deque<Waiting> waiting_;                      // blocking reads held until a message comes
  std::map<unsigned long, fuse_pollhandle*> polls_;  // per open file: the poll to wake
  unsigned long next_fh_ = 1;
  const std::function<void(std::string_view)>* on_write_ = nullptr;
  void* buf_mem_ = nullptr;  // the request buffer, kept across requests
};

}  // namespace modemsim
