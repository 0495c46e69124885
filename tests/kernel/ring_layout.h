#pragma once
// A command ring laid out with the kernel's own structure definitions (compiled as C, where the
// kernel's header is at home), to check the handler's byte offsets against.
#ifdef __cplusplus
extern "C" {
#endif

struct ring_response {
  unsigned short id;
  unsigned char status;
  unsigned char user_flags;
  unsigned read_length;
  unsigned char sense[96];
};

// Mailbox at `base`, the ring at `ring_offset` for `ring_size` bytes, head and tail at 0.
void ring_init(void* base, unsigned ring_offset, unsigned ring_size, unsigned short flags);
// Appends a command entry at the head, the CDB stored at `cdb_offset` of the mapping, the data at
// the given segments; returns the entry's ring offset.
unsigned ring_add_command(void* base, unsigned short id, unsigned cdb_offset, const unsigned char* cdb, unsigned cdb_length,
                          const unsigned long* segment_offsets, const unsigned long* segment_lengths, unsigned segments);
// Pads the ring from the head to its end, so that the next entry starts at 0.
void ring_add_pad(void* base);
unsigned ring_add_abort(void* base, const unsigned short* ids, unsigned count);
unsigned ring_tail(const void* base);
unsigned ring_head(const void* base);
void ring_read_response(const void* base, unsigned entry_offset, struct ring_response* out);

unsigned short ring_flag_out_of_order(void);
unsigned short ring_flag_read_length(void);
unsigned char ring_user_flag_read_length(void);

#ifdef __cplusplus
}
#endif
