/*
 * Wraps libmdnsd calls so that callers hold only opaque daemon and record pointers. A daemon comes
 * from orv_mdnsd_new, is driven by repeated orv_mdnsd_step calls on the caller's socket and ends
 * in orv_mdnsd_close. Records are added in between and belong to the daemon: their pointers must
 * not be used after removal or after the close.
 */
#include "web_server/mdnsd_shim.h"

#include <libmdnsd/mdnsd.h>
#include <string.h>

static void ignore_conflict(char* host, int type, void* arg) {
  (void)host;
  (void)type;
  (void)arg;
}

struct mdns_daemon* orv_mdnsd_new(int frame_bytes) {
  return mdnsd_new(QCLASS_IN, frame_bytes);
}

void orv_mdnsd_set_address(struct mdns_daemon* daemon, struct in_addr address) {
  mdnsd_set_address(daemon, address);
}

int orv_mdnsd_step(struct mdns_daemon* daemon, int fd, bool process_in, bool process_out,
                   struct timeval* next) {
  return mdnsd_step(daemon, fd, process_in, process_out, next);
}

/* The order matters: shutdown marks the records as ending, the output-only step sends the
   goodbyes, and only then may the daemon that holds them be freed. The socket stays the caller's
   to close. */
void orv_mdnsd_close(struct mdns_daemon* daemon, int fd) {
  mdnsd_shutdown(daemon);
  (void)mdnsd_step(daemon, fd, false, true, NULL);
  mdnsd_free(daemon);
}

struct mdns_record* orv_mdnsd_add_a(struct mdns_daemon* daemon, const char* host, unsigned long ttl,
                                    struct in_addr address) {
  mdns_record_t* record = mdnsd_unique(daemon, host, QTYPE_A, ttl, ignore_conflict, NULL);
  if (record != NULL) mdnsd_set_ip(daemon, record, address);
  return record;
}

struct mdns_record* orv_mdnsd_add_shared_ptr(struct mdns_daemon* daemon, const char* name,
                                             unsigned long ttl, const char* target) {
  mdns_record_t* record = mdnsd_shared(daemon, name, QTYPE_PTR, ttl);
  if (record != NULL) mdnsd_set_host(daemon, record, target);
  return record;
}

struct mdns_record* orv_mdnsd_add_srv(struct mdns_daemon* daemon, const char* instance,
                                      unsigned long ttl, unsigned short port, const char* host) {
  mdns_record_t* record = mdnsd_unique(daemon, instance, QTYPE_SRV, ttl, ignore_conflict, NULL);
  if (record == NULL) return NULL;
  /* The library takes the target as writable text: it gets a copy, never the caller's. */
  char target[256];
  const size_t length = strlen(host);
  /* At most 255 characters fit with the terminating zero. For a longer host the record made above
     is given up, so no SRV record without a target stays behind. */
  if (length >= sizeof target) {
    mdnsd_done(daemon, record);
    return NULL;
  }
  memcpy(target, host, length + 1);
  mdnsd_set_srv(daemon, record, 0, 0, port, target);
  return record;
}

struct mdns_record* orv_mdnsd_add_txt(struct mdns_daemon* daemon, const char* instance,
                                      unsigned long ttl, const char* data, unsigned short length) {
  mdns_record_t* record = mdnsd_unique(daemon, instance, QTYPE_TXT, ttl, ignore_conflict, NULL);
  /* TXT data is a run of length-prefixed strings, not zero-terminated text, so its size has to
     come from the caller. */
  if (record != NULL) mdnsd_set_raw(daemon, record, data, length);
  return record;
}

void orv_mdnsd_remove(struct mdns_daemon* daemon, struct mdns_record* record) {
  mdnsd_done(daemon, record);
}
