/*
 * Opens a generic netlink socket that receives the kernel's thermal events. The multicast group
 * has no fixed number, so open() first asks the netlink controller about the thermal family,
 * eventGroupOf() digs the group's id out of the reply, and open() then joins that group. The
 * socket waits for the reply with a time limit and becomes non-blocking only once it has joined.
 * Every failure closes the socket and yields -1; on success the caller owns the descriptor.
 */
#include "Platform/Thermal/ThermalZoneEvents.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/thermal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tessaly {
namespace {

// The id of the family's "event" multicast group from the controller's reply, or -1.
int eventGroupOf(const char *reply, ssize_t length)
{
    for (auto *message = reinterpret_cast<const nlmsghdr *>(reply); NLMSG_OK(message, length);
         message = NLMSG_NEXT(message, length)) {
        // A kernel without the thermal family answers with an error message, which ends the search
        // here.
        if (message->nlmsg_type == NLMSG_ERROR || message->nlmsg_type != GENL_ID_CTRL)
            return -1;
        const auto *generic = static_cast<const genlmsghdr *>(NLMSG_DATA(message));
        const char *attributes = reinterpret_cast<const char *>(generic) + GENL_HDRLEN;
        // Attribute bytes left after both headers. It is signed, so a message shorter than its
        // headers gives a negative number and the loop never runs.
        int remaining = int(message->nlmsg_len) - NLMSG_HDRLEN - GENL_HDRLEN;
        for (auto *attribute = reinterpret_cast<const nlattr *>(attributes);
             remaining >= int(sizeof(nlattr)) && attribute->nla_len >= sizeof(nlattr)
             && int(attribute->nla_len) <= remaining;) {
            // The mask drops the flag bits, such as the nested flag, that may be set beside the
            // type.
            if ((attribute->nla_type & NLA_TYPE_MASK) == CTRL_ATTR_MCAST_GROUPS) {
                const char *groups = reinterpret_cast<const char *>(attribute) + NLA_HDRLEN;
                int groupsLeft = int(attribute->nla_len) - NLA_HDRLEN;
                // Each entry in the list is itself a nest holding one group's name and id, with
                // the same length checks at every level.
                for (auto *group = reinterpret_cast<const nlattr *>(groups);
                     groupsLeft >= int(sizeof(nlattr)) && group->nla_len >= sizeof(nlattr)
                     && int(group->nla_len) <= groupsLeft;) {
                    const char *fields = reinterpret_cast<const char *>(group) + NLA_HDRLEN;
                    int fieldsLeft = int(group->nla_len) - NLA_HDRLEN;
                    QByteArray name;
                    int id = -1;
                    // Name and id may come in either order, so both are gathered before the name
                    // is compared. A matching group without an id gives -1.
                    for (auto *field = reinterpret_cast<const nlattr *>(fields);
                         fieldsLeft >= int(sizeof(nlattr)) && field->nla_len >= sizeof(nlattr)
                         && int(field->nla_len) <= fieldsLeft;) {
                        const char *value = reinterpret_cast<const char *>(field) + NLA_HDRLEN;
                        const int size = int(field->nla_len) - NLA_HDRLEN;
                        if (field->nla_type == CTRL_ATTR_MCAST_GRP_NAME)
                            name = QByteArray(value, int(strnlen(value, size_t(size))));
                        else if (field->nla_type == CTRL_ATTR_MCAST_GRP_ID && size >= int(sizeof(__u32)))
                            id = int(*reinterpret_cast<const __u32 *>(value));
                        // Lengths leave out the padding, but the next attribute starts on a 4-byte
                        // boundary: a length of 10 moves on by 12. The count may drop below zero
                        // after the last one, which ends the loop.
                        fieldsLeft -= NLA_ALIGN(field->nla_len);
                        field = reinterpret_cast<const nlattr *>(
                            reinterpret_cast<const char *>(field) + NLA_ALIGN(field->nla_len));
                    }
                    if (name == THERMAL_GENL_EVENT_GROUP_NAME)
                        return id;
                    groupsLeft -= NLA_ALIGN(group->nla_len);
                    group = reinterpret_cast<const nlattr *>(
                        reinterpret_cast<const char *>(group) + NLA_ALIGN(group->nla_len));
                }
            }
            remaining -= NLA_ALIGN(attribute->nla_len);
            attribute = reinterpret_cast<const nlattr *>(
                reinterpret_cast<const char *>(attribute) + NLA_ALIGN(attribute->nla_len));
        }
    }
    return -1;
}

} // namespace

int ThermalZoneEvents::open()
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);
    if (fd < 0)
        return -1;
    // The port id stays zero so that the kernel assigns one, and no group is joined yet, so the
    // controller's reply is not mixed with events.
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    // The controller answers at once; the limit only guards against a kernel that never does.
    const timeval limit { 1, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }

    // Asks the controller for the family by name.
    struct {
        nlmsghdr header;
        genlmsghdr generic;
        char attributes[NLA_ALIGN(NLA_HDRLEN + sizeof(THERMAL_GENL_FAMILY_NAME))];
    } request {};
    // With the 8 bytes of "thermal" and its terminator, the attribute takes 4 + 8 = 12 bytes and
    // the whole message 16 + 4 + 12 = 32.
    request.header.nlmsg_len = NLMSG_LENGTH(GENL_HDRLEN) + NLA_ALIGN(NLA_HDRLEN + sizeof(THERMAL_GENL_FAMILY_NAME));
    request.header.nlmsg_type = GENL_ID_CTRL;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.generic.cmd = CTRL_CMD_GETFAMILY;
    request.generic.version = 1;
    auto *name = reinterpret_cast<nlattr *>(request.attributes);
    name->nla_type = CTRL_ATTR_FAMILY_NAME;
    name->nla_len = NLA_HDRLEN + sizeof(THERMAL_GENL_FAMILY_NAME);
    std::memcpy(request.attributes + NLA_HDRLEN, THERMAL_GENL_FAMILY_NAME, sizeof(THERMAL_GENL_FAMILY_NAME));
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel)
        < 0) {
        ::close(fd);
        return -1;
    }
    alignas(nlmsghdr) char reply[8192];
    const ssize_t length = ::recv(fd, reply, sizeof reply, 0);
    // A timeout or a failed receive counts as no group.
    const int group = length > 0 ? eventGroupOf(reply, length) : -1;
    // The order matters: the id must be valid before joining, and non-blocking mode comes last
    // because the receive above has to be able to wait.
    if (group < 0
        || ::setsockopt(fd, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) != 0
        || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace tessaly
