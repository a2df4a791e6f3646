/* The libmdnsd calls of the mDNS responder, behind a narrow C interface of ours. The library's
 * own header cannot be compiled as C++ (its members and parameters are called "class"), so only
 * mdnsd_shim.c includes it, and the compiler checks every call there against it. The daemon and
 * record types stay the library's, incomplete here. */
#ifndef ORV_WEB_SERVER_MDNSD_SHIM_H
#define ORV_WEB_SERVER_MDNSD_SHIM_H

#include <netinet/in.h>
#include <stdbool.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

struct mdns_daemon;
struct mdns_record;

/* A daemon for Internet-class names that writes frames of at most `frame_bytes`; null when it
 * cannot be made. */
struct mdns_daemon* orv_mdnsd_new(int frame_bytes);
/* The address the daemon answers for. */
void orv_mdnsd_set_address(struct mdns_daemon* daemon, struct in_addr address);
/* Reads what waits on `fd` (with `process_in`) and sends what is due (with `process_out`); `next`
 * gets the time until the next call is due. Non-zero when the socket failed. */
int orv_mdnsd_step(struct mdns_daemon* daemon, int fd, bool process_in, bool process_out,
                   struct timeval* next);
/* Withdraws every record with a goodbye sent on `fd`, then frees the daemon. */
void orv_mdnsd_close(struct mdns_daemon* daemon, int fd);

/* Records, published from the next step on; null when one cannot be made. A unique record is
 * this host's alone (a conflict with another host's is not pursued); a shared one may also be
 * answered by others. */
struct mdns_record* orv_mdnsd_add_a(struct mdns_daemon* daemon, const char* host, unsigned long ttl,
                                    struct in_addr address);
struct mdns_record* orv_mdnsd_add_shared_ptr(struct mdns_daemon* daemon, const char* name,
                                             unsigned long ttl, const char* target);
struct mdns_record* orv_mdnsd_add_srv(struct mdns_daemon* daemon, const char* instance,
                                      unsigned long ttl, unsigned short port, const char* host);
struct mdns_record* orv_mdnsd_add_txt(struct mdns_daemon* daemon, const char* instance,
                                      unsigned long ttl, const char* data, unsigned short length);
/* Withdraws one record. */
void orv_mdnsd_remove(struct mdns_daemon* daemon, struct mdns_record* record);

#ifdef __cplusplus
}
#endif

#endif
