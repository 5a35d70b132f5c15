#include "connect/ConnectCatalog.h"

const std::vector<ConnectCatalogEntry>& ConnectCatalogEntry::all() {
    using K = PluginKind;
    static const std::vector<ConnectCatalogEntry> rows{
        {"leafglass", "com.fenwixlabs.leafglass", {"com.fenwixlabs.leafglass"}, std::nullopt, K::plugin, std::nullopt},
        {"obsidian", "md.obsidian", {"md.obsidian.plugin.quorline"}, QStringLiteral("6JSW4SJWN9"), K::plugin,
         QStringLiteral("vault")},
        {"zotero", "org.zotero.zotero", {"com.fenwixlabs.quorline.zotero"}, QStringLiteral("8LAYR367YV"), K::plugin,
         std::nullopt},
        {"anki", "net.ankiweb.anki", {"com.fenwixlabs.quorline.anki"}, QStringLiteral("ZL66D3NMZM"), K::plugin,
         std::nullopt},
        {"safari", "com.apple.Safari", {"com.fenwixlabs.quorline.safari"}, std::nullopt, K::safariExtension,
         std::nullopt},
        {"chrome", "com.google.Chrome", {"com.fenwixlabs.quorline.chrome"}, QStringLiteral("EQHXZ8M8AV"),
         K::browserExtension, std::nullopt},
        {"brave", "com.brave.Browser", {"com.fenwixlabs.quorline.brave"}, std::nullopt, K::browserExtension,
         std::nullopt},
        {"edge", "com.microsoft.edgemac", {"com.fenwixlabs.quorline.edge"}, std::nullopt, K::browserExtension,
         std::nullopt},
        {"vivaldi", "com.vivaldi.Vivaldi", {"com.fenwixlabs.quorline.vivaldi"}, QStringLiteral("4XF3XNRN6Y"),
         K::browserExtension, std::nullopt},
        {"arc", "company.thebrowser.Browser", {"com.fenwixlabs.quorline.arc"}, std::nullopt, K::browserExtension,
         std::nullopt},
    };
    return rows;
}
