/*
 * The board's identity as the factory provisions it: the OTP1 record in the
 * flash's OTP area, which the image's identity module reads through the bus.
 */
#include "sim_board.h"

#include <string.h>

#include <sim_flash.h>

void sim_board_identity_provision(uint8_t hw_target) {
  // OTP1: magic 0x3713, index 1, version 1, then the identity fields
  uint8_t* otp1 = sim_flash_otp();
  memset(otp1, 0xFF, 128);
  const uint8_t record[26] = {
      0x13,      0x37, 0x01, 0x01,                      // header
      0x00,      0x00, 0x00, 0x00,                      // hw_timestamp
      0x02,      0x80, 0xE1, 0x00, 0x00, 0x01,          // u5_usb_mac
      'T',       'a',  'r',  'v',  'e',  'l',  'o', 0,  // hw_model
      0x01,                                             // hw_version
      hw_target,                                        // hw_target
      0x00,                                             // hw_body
      0x00,                                             // hw_connect
  };
  memcpy(otp1, record, sizeof(record));
}

void sim_board_identity_clear(void) { sim_flash_otp_clear(); }
