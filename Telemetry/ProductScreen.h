#pragma once

#include "Core/RawValueEnum.h"

namespace tessaly {

// The screens that screen-view telemetry reports; each is sent as its raw value.
enum class ProductScreen { library, search, detail, editor, settings, onboarding };

template<>
struct RawValues<ProductScreen> {
    static constexpr std::array values { std::pair { ProductScreen::library, "library" },
        std::pair { ProductScreen::search, "search" }, std::pair { ProductScreen::detail, "detail" },
        std::pair { ProductScreen::editor, "editor" }, std::pair { ProductScreen::settings, "settings" },
        std::pair { ProductScreen::onboarding, "onboarding" } };
};

} // namespace tessaly
