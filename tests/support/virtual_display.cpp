#include "support/virtual_display.hpp"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace quivar_test {

// The Xlib and XTest functions used, found at run time.
struct VirtualDisplay::Calls {
  Display* (*open_display)(const char*) = nullptr;
  int (*close_display)(Display*) = nullptr;
  int (*flush)(Display*) = nullptr;
  int (*sync)(Display*, Bool) = nullptr;
  KeyCode (*keysym_to_keycode)(Display*, KeySym) = nullptr;
  Status (*query_tree)(Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
  Status (*fetch_name)(Display*, Window, char**) = nullptr;
  int (*free)(void*) = nullptr;
  Atom (*intern_atom)(Display*, const char*, Bool) = nullptr;
  Status (*send_event)(Display*, Window, Bool, long, XEvent*) = nullptr;
  int (*set_input_focus)(Display*, Window, int, Time) = nullptr;
  int (*fake_motion)(Display*, int, int, int, unsigned long) = nullptr;
  int (*fake_key)(Display*, unsigned, Bool, unsigned long) = nullptr;
  int (*fake_button)(Display*, unsigned, Bool, unsigned long) = nullptr;
  XErrorHandler (*set_error_handler)(XErrorHandler) = nullptr;
};

namespace {
// Windows come and go while the test looks at them (SDL makes and drops some of its own): an
// X error on one that is gone must not end the test, as Xlib's default handler would.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

template <typename F>
bool find(void* library, const char* name, F* out) {
  *out = reinterpret_cast<F>(::dlsym(library, name));
  return *out != nullptr;
}
}  // namespace

bool VirtualDisplay::fail(std::string* error, const std::string& why) {
  *error = why;
  return false;
}

bool VirtualDisplay::load(std::string* error) {
  x11_ = ::dlopen("libX11.so.6", RTLD_NOW);
  xtst_ = ::dlopen("libXtst.so.6", RTLD_NOW);
  if (!x11_ || !xtst_) return fail(error, "libX11.so.6 or libXtst.so.6 missing");
  x_ = new Calls;
  bool ok = find(x11_, "XOpenDisplay", &x_->open_display) &&
            find(x11_, "XCloseDisplay", &x_->close_display) && find(x11_, "XFlush", &x_->flush) &&
            find(x11_, "XSync", &x_->sync) && find(x11_, "XKeysymToKeycode", &x_->keysym_to_keycode) &&
            find(x11_, "XQueryTree", &x_->query_tree) && find(x11_, "XFetchName", &x_->fetch_name) &&
            find(x11_, "XFree", &x_->free) && find(x11_, "XInternAtom", &x_->intern_atom) &&
            find(x11_, "XSendEvent", &x_->send_event) && find(x11_, "XSetInputFocus", &x_->set_input_focus) &&
            find(xtst_, "XTestFakeMotionEvent", &x_->fake_motion) &&
            find(xtst_, "XTestFakeKeyEvent", &x_->fake_key) &&
            find(xtst_, "XTestFakeButtonEvent", &x_->fake_button) &&
            find(x11_, "XSetErrorHandler", &x_->set_error_handler);
  if (!ok) return fail(error, "X functions missing");
  x_->set_error_handler(ignore_x_error);
  return true;
}

namespace {
// Servers started at the same moment by tests running side by side can pick the same display
// and hang: one start at a time, across processes, until the server answers.
class StartLock {
 public:
  StartLock() : fd_(::open("/tmp/quivar-xvfb-start.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666)) {
    for (int i = 0; i < 600 && fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0; ++i) ::usleep(100000);
  }
  ~StartLock() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }

 private:
  int fd_;
};
}  // namespace

bool VirtualDisplay::start(std::string* error) {
  StartLock one_at_a_time;
  int fds[2];
  if (::pipe(fds) != 0) return fail(error, "pipe");
  pid_ = ::fork();
  if (pid_ == 0) {
    // The server goes with the test, even when the test is killed (a timeout, say).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
             nullptr);
    ::_exit(127);
  }
  ::close(fds[1]);
  // The display's number, or nothing if the server says nothing within ten seconds.
  std::string number;
  char c;
  pollfd pfd{fds[0], POLLIN, 0};
  while (::poll(&pfd, 1, 10000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  ::close(fds[0]);
  if (number.empty()) return fail(error, "Xvfb did not start (is Debian's xvfb installed?)");
  name_ = ":" + number;
  if (!load(error)) return false;
  display_ = x_->open_display(name_.c_str());
  if (!display_) return fail(error, "cannot connect to " + name_);
  return true;
}

void VirtualDisplay::stop() {
  if (display_) x_->close_display(static_cast<Display*>(display_));
  display_ = nullptr;
  if (pid_ > 0) {
    // A server that does not end on SIGTERM within two seconds is killed: the test must not
    // wait for it for ever.
    ::kill(pid_, SIGTERM);
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
      ended = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
      if (!ended) ::usleep(20000);
    }
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_ = -1;
  delete x_;
  x_ = nullptr;
}

void VirtualDisplay::move_pointer(int x, int y) {
  Display* d = static_cast<Display*>(display_);
  x_->fake_motion(d, -1, x, y, 0);
  x_->flush(d);
}

void VirtualDisplay::tap_key(unsigned long keysym) {
  Display* d = static_cast<Display*>(display_);
  unsigned code = x_->keysym_to_keycode(d, keysym);
  x_->fake_key(d, code, True, 0);
  x_->fake_key(d, code, False, 0);
  x_->flush(d);
}

void VirtualDisplay::tap_button(unsigned button) {
  Display* d = static_cast<Display*>(display_);
  x_->fake_button(d, button, True, 0);
  x_->fake_button(d, button, False, 0);
  x_->flush(d);
}

unsigned long VirtualDisplay::find_window(const std::string& title) {
  Display* d = static_cast<Display*>(display_);
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!x_->query_tree(d, root, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (x_->fetch_name(d, children[i], &name) && name) {
      if (title == name) found = children[i];
      x_->free(name);
    }
  }
  if (children) x_->free(children);
  return found;
}

void VirtualDisplay::focus(unsigned long window) {
  Display* d = static_cast<Display*>(display_);
  x_->set_input_focus(d, window, RevertToParent, CurrentTime);
  x_->sync(d, False);
}

void VirtualDisplay::close_window(unsigned long window) {
  Display* d = static_cast<Display*>(display_);
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = x_->intern_atom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(x_->intern_atom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  x_->send_event(d, window, False, NoEventMask, &e);
  x_->flush(d);
}

}  // namespace quivar_test
