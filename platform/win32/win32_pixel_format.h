// The framework's pixel-format record and Windows' own, field by field, both ways: what the
// Win32 backend and the WGL pbuffers hand to ChoosePixelFormat and read from DescribePixelFormat.
// Include after platform/platform.h and windows.h.
#pragma once

inline PIXELFORMATDESCRIPTOR to_windows(const PixelFormatDescriptor& p) {
  PIXELFORMATDESCRIPTOR d{};
  d.nSize = sizeof d;
  d.nVersion = p.version;
  d.dwFlags = p.flags;
  d.iPixelType = p.pixelType;
  d.cColorBits = p.colorBits;
  d.cRedBits = p.redBits;
  d.cRedShift = p.redShift;
  d.cGreenBits = p.greenBits;
  d.cGreenShift = p.greenShift;
  d.cBlueBits = p.blueBits;
  d.cBlueShift = p.blueShift;
  d.cAlphaBits = p.alphaBits;
  d.cAlphaShift = p.alphaShift;
  d.cAccumBits = p.accumBits;
  d.cAccumRedBits = p.accumRedBits;
  d.cAccumGreenBits = p.accumGreenBits;
  d.cAccumBlueBits = p.accumBlueBits;
  d.cAccumAlphaBits = p.accumAlphaBits;
  d.cDepthBits = p.depthBits;
  d.cStencilBits = p.stencilBits;
  d.cAuxBuffers = p.auxBuffers;
  d.iLayerType = p.layerType;
  d.bReserved = p.reserved;
  d.dwLayerMask = p.layerMask;
  d.dwVisibleMask = p.visibleMask;
  d.dwDamageMask = p.damageMask;
  return d;
}

inline PixelFormatDescriptor from_windows(const PIXELFORMATDESCRIPTOR& d) {
  PixelFormatDescriptor p{};
  p.size = sizeof p;
  p.version = d.nVersion;
  p.flags = d.dwFlags;
  p.pixelType = d.iPixelType;
  p.colorBits = d.cColorBits;
  p.redBits = d.cRedBits;
  p.redShift = d.cRedShift;
  p.greenBits = d.cGreenBits;
  p.greenShift = d.cGreenShift;
  p.blueBits = d.cBlueBits;
  p.blueShift = d.cBlueShift;
  p.alphaBits = d.cAlphaBits;
  p.alphaShift = d.cAlphaShift;
  p.accumBits = d.cAccumBits;
  p.accumRedBits = d.cAccumRedBits;
  p.accumGreenBits = d.cAccumGreenBits;
  p.accumBlueBits = d.cAccumBlueBits;
  p.accumAlphaBits = d.cAccumAlphaBits;
  p.depthBits = d.cDepthBits;
  p.stencilBits = d.cStencilBits;
  p.auxBuffers = d.cAuxBuffers;
  p.layerType = d.iLayerType;
  p.reserved = d.bReserved;
  p.layerMask = d.dwLayerMask;
  p.visibleMask = d.dwVisibleMask;
  p.damageMask = d.dwDamageMask;
  return p;
}
