/* A host written in C encodes and decodes a message through the public header. */
#include "modemkit/smscodec.h"

int c_sms_encode(const unsigned short *codes, int count, unsigned char *pdu, int *septets);
void c_sms_decode(const char *hex, int septets, char *out);

int c_sms_encode(const unsigned short *codes, int count, unsigned char *pdu, int *septets) {
  unsigned char gsm[64];
  if (count > 31 || !check_if_GSM_7bit_char(codes, count)) return -1;
  *septets = ASCII_to_GSM(codes, count, gsm);
  return toPDU(gsm, *septets, pdu);
}

void c_sms_decode(const char *hex, int septets, char *out) { toASCII(hex, septets, out, 0); }
