// The result codes of DirectDraw's refusals, with DirectDraw's values: what the flip chain answers,
// and what the backend contract's cases expect of every backend, the platform's own DirectDraw
// included.
#pragma once

#include "platform/platform.h"

constexpr HRESULT kDdGenericError = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kDdInvalidParams = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT kDdInvalidMode = static_cast<HRESULT>(0x887600FAu);
constexpr HRESULT kDdNoExclusiveMode = static_cast<HRESULT>(0x887600E1u);
constexpr HRESULT kDdNotFound = static_cast<HRESULT>(0x887600FFu);
constexpr HRESULT kDdSurfaceBusy = static_cast<HRESULT>(0x887601AEu);
constexpr HRESULT kDdNotLocked = static_cast<HRESULT>(0x88760248u);
