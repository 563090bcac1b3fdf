/*
 * Maps each Product to one row of fixed texts by the enum's value, and derives from that row the
 * id lookup, the installer path and the quoted JSON form of the id.
 */
#include "catalog/product.hpp"

namespace kelmor::catalog {
namespace {

// The rows follow the enum's order because product_table indexes by its numeric value: quib, value
// 1, reads the second row.
constexpr std::array<ProductRow, 3> ROWS{{
    {"tavisk", "3f1c9a2e-6b7d-5e04-8a19-c2d4e6f80b13", "Kelmor Tavisk.exe",
     "Uninstall Kelmor Tavisk.exe", "/KelmorTavisk-Setup-{}.exe"},
    {"quib", "KelmorQUIB", "kelmorquib.exe", "uninstall.exe",
     "/kelmorquib/KelmorQUIB_{}_x64-setup.exe"},
    {"ossriventa", "OssriVenta", "ossriventa.exe", "uninstall.exe",
     "/ossriventa/OssriVenta_{}_x64-setup.exe"},
}};

}  // namespace

const ProductRow& product_table(Product product) {
    return ROWS[static_cast<std::size_t>(product)];
}

std::optional<Product> product_from_id(std::string_view id) {
    for (Product p : ALL_PRODUCTS) {
        if (product_table(p).id == id) {
            return p;
        }
    }
    return std::nullopt;
}

std::string installer_path(Product product, const base::SemVer& version) {
    std::string_view path = product_table(product).installer_path;
    // Each row holds one "{}"; with a version whose text is 1.2.3,
    // "/ossriventa/OssriVenta_{}_x64-setup.exe" becomes
    // "/ossriventa/OssriVenta_1.2.3_x64-setup.exe".
    std::size_t slot = path.find("{}");
    std::string out(path.substr(0, slot));
    out += version.to_string();
    out += path.substr(slot + 2);
    return out;
}

std::string serialize_product(Product product) {
    std::string out = "\"";
    out += product_table(product).id;
    out += '"';
    return out;
}

}  // namespace kelmor::catalog
