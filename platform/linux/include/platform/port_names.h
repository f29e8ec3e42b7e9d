// The COM-port namespace on this system: which device "COM<n>" stands for.
//
// 1. An entry COM<n> in PortsFolder(), a symbolic link to the device; it wins.
// 2. Built-in names: /dev/ttyS<k> is COM<k+1>, /dev/ttyUSB<k> is COM<33+k>,
//    /dev/ttyACM<k> is COM<65+k>, for k from 0 to 31.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

// Open COM tries COM0 to this number, and no tool takes a higher one.
inline constexpr unsigned kHighestScannedCom = 254;

// As the kernel's path lookup: more links than this in one path give ELOOP.
inline constexpr int kMostLinksFollowed = 40;

// $XDG_CONFIG_HOME/Tarvesk Projector/ports (~/.config/... when the variable is
// unset or not absolute). Read from the environment on every call.
std::filesystem::path PortsFolder();

// Where the built-in device names live: /dev, or the test's folder.
std::filesystem::path DeviceFolder();

// "COM7" or "\\.\COM7" (case-insensitive COM) gives 7; anything else nothing.
std::optional<unsigned> ParseComName(std::string_view name);

// Whether this user may look for entries in the ports folder (a folder that does
// not exist holds none, and counts as readable). When not, no COM number
// resolves, and error says why.
bool PortsFolderReadable(std::error_code& error);

// The entry name for a port number: "COM7".
std::string ComEntryName(unsigned number);

// The device path that COM<number> stands for, whether or not it exists:
// the folder entry when present, else the built-in name; nothing when neither,
// and nothing when the folder cannot tell whether it holds an entry.
std::optional<std::filesystem::path> ComDevicePath(unsigned number);

// Whether the path is a stale entry: it leads to the slave side of a
// pseudo-terminal that came to be after every link on its way was made (the
// path itself and the links its text leads through; links in the folders above
// it are the folder's, not the entry's). A freed terminal number goes to the
// next pair anyone makes, and the new terminal stats exactly like the old one
// but for its times, so an entry its simulator left behind would reach another
// program's terminal: it is never a port. Only pseudo-terminals are judged: a
// pinned adapter's entry is made before the adapter is plugged in, and is
// meant to reach the node udev makes later.
// Decided from the times alone, with no memory of the past: a terminal's node
// takes its change and modification times when its pair is made, and later
// only moves them on (chmod the one, writes the other), so the earlier of the
// two is its birth. A link is dated by its modification time, which only
// making it sets: moving a folder, renaming the entry or copying it with its
// times revives nothing; making a link again does. The clock is coarse (a
// link made in the same tick as its terminal has the terminal's time), so
// equal times count as made for it; and a link time cut to seconds or
// microseconds by its filesystem is compared at that precision.
// reached is what the caller's own descriptor resolved the path to; a path that
// leads elsewhere by now was changed meanwhile and counts as stale.
bool IsStaleEntry(const std::filesystem::path& path, const struct stat& reached);

// Whether the character device is a serial line by the kernel's own table of
// terminal drivers (/proc/tty/drivers): one of a driver of type "serial" (a
// UART, a USB adapter) or the slave side of a pseudo-terminal, less the UART
// ports that sysfs says have no chip (type 0). Decided from the device number
// alone, so nothing is opened to find out: a watchdog, /dev/kmsg or /dev/null
// is never touched. An unreadable table rules everything out.
// The one decision the open path, the port survey and the port watcher share.
bool IsSerialLine(unsigned long deviceNumber);

// Whether the character device is one of the system's consoles, which must
// never be opened as a serial port.
bool IsSystemConsole(unsigned long deviceNumber);

// Whether the terminal is some process's controlling terminal (a shell's
// terminal, a getty's line): a terminal in use, never a free serial port.
bool IsControllingTerminal(unsigned long deviceNumber);

// The processes other than this one that have the device open: another
// program using the line, which would take the replies. A process that also
// holds the master of the same pseudo-terminal is its far end (a simulator
// keeping its slave open), not a user. Only the processes whose descriptors
// this user may look at can be seen. Nothing is opened but /proc.
// Descriptors that only resolved the path (O_PATH) open nothing and are no
// user. When one of the processes took the lock (flock) on the device, only
// those that did are named: the others are programs finding out that it is
// taken.
std::vector<pid_t> ProcessesHolding(unsigned long deviceNumber);
// Whether ProcessesHolding would name anyone; stops at the first.
bool IsHeldElsewhere(unsigned long deviceNumber);
// The same, but this process's own descriptors count too, less those given.
bool IsHeldBesides(unsigned long deviceNumber, const std::vector<int>& ownDescriptors);

// Which of this process's standard input, output and error (bits 1 << 0, 1 << 1,
// 1 << 2) are the device: what the program prints there would go down the line.
unsigned StandardStreamsOn(unsigned long deviceNumber);

// Whether the files under /proc that decide what a device is can be read: the
// terminal-driver table, the console list, the process table. When not,
// unreadable and error say which and why.
bool ProcReadable(std::filesystem::path& unreadable, std::error_code& error);

// Whether the device is the slave side of a pseudo-terminal (/dev/pts/N).
bool IsPseudoTerminalSlave(unsigned long deviceNumber);

// Whether the device is the master side of a pseudo-terminal (or /dev/ptmx,
// which makes one): it takes no line settings and reaches no serial device.
bool IsPseudoTerminalMaster(unsigned long deviceNumber);

// Where sysfs is: /sys, or the test's folder.
std::filesystem::path SysfsRoot();

// Test seams: built-in names resolve under this folder instead of /dev, and the
// console list is read from this file instead of /proc/consoles. Empty restores.
void SetDeviceRootForTesting(const std::filesystem::path& root);
void SetConsoleListForTesting(const std::filesystem::path& file);
// The terminal-driver table is read from this file instead of /proc/tty/drivers.
void SetTtyDriverTableForTesting(const std::filesystem::path& file);
// sysfs is read under this folder instead of /sys, by this layer and the survey.
void SetSysfsRootForTesting(const std::filesystem::path& root);
// Runs between deciding on a device and opening it for transfers, so a test
// can swap the entry at the worst moment. Empty removes it.
void SetBeforeOpenHookForTesting(std::function<void()> hook);
void RunBeforeOpenHookForTesting();

}  // namespace platform
