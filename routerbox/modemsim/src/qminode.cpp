// Serves a FUSE mount whose root is a single file and passes messages between the simulator and
// the programs that open it. serve() takes requests from the kernel and dispatches them to the Ops
// callbacks, which find their node through the session's user data. Written bytes leave through
// on_write_; messages enter through push() into one queue shared by all open files, so what one
// reader takes is gone for the others. A read that finds nothing is parked and a poll leaves a
// handle, both for push() to complete. Nothing here locks, so serve() and push() must not run
// concurrently.
#define FUSE_USE_VERSION 35
#include "qminode.h"

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace modemsim {

struct QmiNode::Ops {
  static QmiNode* self(fuse_req_t req) { return static_cast<QmiNode*>(fuse_req_userdata(req)); }

  // The mount covers a plain file, so the root inode is itself that file and not a directory. The
  // size stays 0, which is why open() needs direct I/O: a cached read would stop at end of file
  // without asking.
  static struct stat attr() {
    struct stat st {};
    st.st_ino = FUSE_ROOT_ID;
    st.st_mode = S_IFREG | 0666;
    st.st_nlink = 1;
    st.st_uid = getuid();
    st.st_gid = getgid();
    return st;
  }

  static void getattr(fuse_req_t req, fuse_ino_t, fuse_file_info*) {
    struct stat st = attr();
    fuse_reply_attr(req, &st, 0);
  }

  // Truncation and time changes have nothing to act on (a character device has no size).
  static void setattr(fuse_req_t req, fuse_ino_t, struct stat*, int, fuse_file_info*) {
    struct stat st = attr();
    fuse_reply_attr(req, &st, 0);
  }

  // The handle number given out here is the key under which poll() and release() find this open
  // file in polls_.
  static void open(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    QmiNode* n = self(req);
    // No page cache and no offsets: every read and write reaches the modem as the caller made it.
    fi->direct_io = 1;
    fi->nonseekable = 1;
    fi->keep_cache = 0;
    fi->fh = n->next_fh_++;
    fuse_reply_open(req, fi);
  }

  // Runs when the caller of a parked read gets a signal. A request that is no longer in waiting_
  // has been answered already and must not be answered twice.
  static void interrupted(fuse_req_t req, void* data) {
    QmiNode* n = static_cast<QmiNode*>(data);
    for (auto it = n->waiting_.begin(); it != n->waiting_.end(); ++it) {
      if (it->req != req) continue;
      n->waiting_.erase(it);
      fuse_reply_err(req, EINTR);
      return;
    }
  }

  static void read(fuse_req_t req, fuse_ino_t, size_t size, off_t, fuse_file_info* fi) {
    QmiNode* n = self(req);
    if (!n->queue_.empty()) {
      std::string& m = n->queue_.front();
      size_t k = size < m.size() ? size : m.size();
      fuse_reply_buf(req, m.data(), k);
      if (k == m.size())
        n->queue_.pop_front();
      else
        m.erase(0, k);
      return;
    }
    // The flags come with each read, so O_NONBLOCK set after the open counts too.
    if ((fi->flags & O_NONBLOCK) != 0) {
      fuse_reply_err(req, EAGAIN);
      return;
    }
    // Parked before the callback is registered: libfuse calls it at once when the interrupt has
    // already come, and it must find the entry.
    n->waiting_.push_back({req, size});
    fuse_req_interrupt_func(req, &Ops::interrupted, n);
  }

  static void write(fuse_req_t req, fuse_ino_t, const char* buf, size_t size, off_t, fuse_file_info*) {
    QmiNode* n = self(req);
    // The writer is released first, because the handler may push() an answer straight away. `buf`
    // lies in the session's request buffer and stays valid until the next receive.
    fuse_reply_write(req, size);
    if (n->on_write_ != nullptr && *n->on_write_) (*n->on_write_)(std::string_view(buf, size));
  }

  static void poll(fuse_req_t req, fuse_ino_t, fuse_file_info* fi, fuse_pollhandle* ph) {
    QmiNode* n = self(req);
    if (ph != nullptr) {
      // The node owns the handle and keeps one per open file; a newer poll replaces the older
      // handle, which must be destroyed or it leaks.
      auto& slot = n->polls_[fi->fh];
      if (slot != nullptr) fuse_pollhandle_destroy(slot);
      slot = ph;
    }
    unsigned revents = POLLOUT | POLLWRNORM;
    if (!n->queue_.empty()) revents |= POLLIN | POLLRDNORM;
    fuse_reply_poll(req, revents);
  }

  static void release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    QmiNode* n = self(req);
    auto it = n->polls_.find(fi->fh);
    if (it != n->polls_.end()) {
      if (it->second != nullptr) fuse_pollhandle_destroy(it->second);
      n->polls_.erase(it);
    }
    fuse_reply_err(req, 0);
  }

  static void flush(fuse_req_t req, fuse_ino_t, fuse_file_info*) { fuse_reply_err(req, 0); }
};

namespace {
// Operations left null are refused by libfuse itself. No lookup is needed, as the root is the only
// inode.
const fuse_lowlevel_ops kOps = [] {
  fuse_lowlevel_ops o{};
  o.getattr = &QmiNode::Ops::getattr;
  o.setattr = &QmiNode::Ops::setattr;
  o.open = &QmiNode::Ops::open;
  o.read = &QmiNode::Ops::read;
  o.write = &QmiNode::Ops::write;
  o.poll = &QmiNode::Ops::poll;
  o.release = &QmiNode::Ops::release;
  o.flush = &QmiNode::Ops::flush;
  return o;
}();
}  // namespace

// The file must exist before it can be mounted over. A throwing constructor never reaches the
// destructor, so each failure path undoes the earlier steps itself.
QmiNode::QmiNode(std::string path) : path_(std::move(path)) {
  int f = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (f < 0) throw std::runtime_error("cannot create " + path_ + ": " + std::strerror(errno));
  ::close(f);
  char prog[] = "modemsim";
  char* argv[] = {prog, nullptr};
  fuse_args args = FUSE_ARGS_INIT(1, argv);
  se_ = fuse_session_new(&args, &kOps, sizeof kOps, this);
  fuse_opt_free_args(&args);
  if (se_ == nullptr) {
    ::unlink(path_.c_str());
    throw std::runtime_error("cannot start the FUSE session for " + path_);
  }
  if (fuse_session_mount(se_, path_.c_str()) != 0) {
    fuse_session_destroy(se_);
    se_ = nullptr;
    ::unlink(path_.c_str());
    throw std::runtime_error("cannot mount the QMI node on " + path_ + " (is /dev/fuse there?)");
  }
  mounted_ = true;
  // The loop polls the session descriptor; a read of it must never block the simulator.
  int fl = fcntl(fuse_session_fd(se_), F_GETFL);
  if (fl >= 0) fcntl(fuse_session_fd(se_), F_SETFL, fl | O_NONBLOCK);
}

QmiNode::~QmiNode() {
  // Parked reads are answered while the session still exists; a reply needs it, and their callers
  // would otherwise stay blocked.
  for (Waiting& w : waiting_) fuse_reply_err(w.req, ENODEV);
  waiting_.clear();
  for (auto& [fh, ph] : polls_)
    if (ph != nullptr) fuse_pollhandle_destroy(ph);
  polls_.clear();
  if (se_ != nullptr) {
    if (mounted_) fuse_session_unmount(se_);
    fuse_session_destroy(se_);
  }
  std::free(buf_mem_);
  ::unlink(path_.c_str());
}

int QmiNode::fd() const { return se_ == nullptr ? -1 : fuse_session_fd(se_); }

void QmiNode::serve(const std::function<void(std::string_view)>& on_write) {
  on_write_ = &on_write;
  // At most 64 requests per call, so a busy client cannot keep the simulator's loop from its other
  // work; the rest keep the descriptor readable. The non-blocking descriptor ends the loop
  // earlier, with a negative result, once nothing is waiting.
  for (int i = 0; i < 64; ++i) {
    fuse_buf buf{};
    buf.mem = buf_mem_;
    int r = fuse_session_receive_buf(se_, &buf);
    // libfuse allocates the buffer on the first receive; storing the pointer lets later calls
    // reuse it and the destructor free it.
    buf_mem_ = buf.mem;
    if (r == -EINTR) continue;
    if (r <= 0) break;
    fuse_session_process_buf(se_, &buf);
  }
  on_write_ = nullptr;
}

void QmiNode::push(std::string message) {
  queue_.push_back(std::move(message));
  // Parked reads go first, so pollers are woken only for what is left in the queue.
  answer_waiting_reads();
  wake();
}

// Oldest read first. With a 7-byte message and parked reads of 4 and 10 bytes, the first gets 4
// bytes and the second the remaining 3.
void QmiNode::answer_waiting_reads() {
  while (!waiting_.empty() && !queue_.empty()) {
    Waiting w = waiting_.front();
    waiting_.pop_front();
    std::string& m = queue_.front();
    size_t k = w.size < m.size() ? w.size : m.size();
    fuse_reply_buf(w.req, m.data(), k);
    if (k == m.size())
      queue_.pop_front();
    else
      m.erase(0, k);
  }
}

void QmiNode::wake() {
  if (queue_.empty()) return;
  for (auto& [fh, ph] : polls_) {
    if (ph == nullptr) continue;
    // A handle serves for one notification. The map entry stays, with a null handle, until the
    // next poll fills it or release() removes it.
    fuse_lowlevel_notify_poll(ph);
    fuse_pollhandle_destroy(ph);
    ph = nullptr;
  }
}

}  // namespace modemsim
