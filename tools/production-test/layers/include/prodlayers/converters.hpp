#pragma once
// The converter and volume-chip register calls of the production build, with
// its result codes, over the device's chip transfers. In namespace prod:
// the device's PCM512X_Read/WriteRegister carry the same names with the
// transfer's 1/0 result.
//
// PCM512X_: 0 success, 8 a bus failure or refused argument.
// TLV320ADCX140_: 0 whatever the bus result, except where noted; 2 refused.
// NJW1195A_Init: 0, 2 when the bus cannot be opened.
#include <cstdint>

namespace prod {

int PCM512X_Init();
int PCM512X_ReadRegister(uint8_t dev, uint16_t reg, uint8_t *out);
int PCM512X_WriteRegister(uint8_t dev, uint16_t reg, uint8_t value);
int PCM512X_SoftReset(uint8_t dev); // 2 = 0x10, 1 = 0x11, then 30 ms
int PCM512X_ConfigDacData(uint8_t dev, uint8_t a, uint8_t b);
int PCM512X_ConfigDacBCK_FS(uint8_t dev, uint8_t a, uint8_t b, uint8_t c);
int PCM512X_ConfigI2S_Shifts(uint8_t dev, uint8_t offset);
int PCM512X_EnablePLL(uint8_t dev, int on);
int PCM512X_Config_AutoMute(uint8_t dev, uint8_t value);
int PCM512X_Config_Volume(uint8_t dev, uint8_t channel, uint8_t code); // channel 0 or 1

int TLV320ADCX140_Init(); // opens the bus, waits 10 ms
int TLV320ADCX140_Reset(uint8_t dev);
int TLV320ADCX140_reg_sleep(uint8_t dev, uint8_t v);
int TLV320ADCX140_config(uint8_t dev, uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t f);
int TLV320ADCX140_set_reg_mst_cfg0(uint8_t dev, uint8_t v);
int TLV320ADCX140_reg_pdm_clock(uint8_t dev, uint8_t v); // (v & 0x74) | 0x88
int TLV320ADCX140_gpio_config(uint8_t dev, uint8_t a, uint8_t b);
int TLV320ADCX140_reg_dsp_cfg0(uint8_t dev, uint8_t v);
int TLV320ADCX140_reg_DSP_cfg1(uint8_t dev, uint8_t v);
int TLV320ADCX140_get_reg_inp_chan_enable(uint8_t dev, uint8_t *out); // 1 for a null output
int TLV320ADCX140_set_reg_inp_chan_enable(uint8_t dev, uint8_t v);
int TLV320ADCX140_get_reg_out_chan_enable(uint8_t dev, uint8_t *out); // 1 for a null output
int TLV320ADCX140_set_reg_out_chan_enable(uint8_t dev, uint8_t v);
int TLV320ADCX140_reg_pwr_config(uint8_t dev, uint8_t v);
// Register 11 + channel = a | slot; 2 for channel > 3 or slot >= 64.
int TLV320ADCX140_reg_chan_slot(uint8_t dev, uint8_t channel, uint8_t a, uint8_t slot);
// Registers 60/65/70/75: [a|b|c|d|e, gain << 2, volume, calibration << 4, phase];
// 2 for gain > 42, calibration > 15 or channel > 3.
int TLV320ADCX140_channel_config(uint8_t dev, uint8_t channel, uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e,
                                 uint8_t gain, uint8_t volume, uint8_t calibration, uint8_t phase);

int NJW1195A_Init(uint8_t dev);

} // namespace prod
