/*
 * Picks reproducible start and end points for routing tests from a discmaker network. GraphOf
 * turns the drivable links into a directed adjacency list, leaving out car-free links and links in
 * prebuilt regions. LargestStrongPart keeps only the largest strongly connected component, so in
 * this graph each chosen point can reach every other. SeededPairs then draws link midpoints with
 * an mt19937 seeded by the caller, so the same network and seed give the same pairs.
 */
#include "tests/tools/route/seeded_pairs.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "pathlume/mapdb/geodesy.h"
#include "tools/discmaker/disc_layout.h"

namespace route_pairs {

namespace {
// GeoDistance's result is multiplied by this before it is compared against 300.
constexpr double kMetresPerRadian = 6370973.27862;
}  // namespace

Graph GraphOf(const discmaker::Network& network) {
    Graph g;
    g.out.resize(network.nodes.size());
    // lengthKm gets an entry for every link, including skipped ones, so it is indexed like
    // network.links.
    g.lengthKm.resize(network.links.size());
    for (uint32_t i = 0; i < network.links.size(); ++i) {
        const discmaker::Link& link = network.links[i];
        g.lengthKm[i] = network.LinkLengthKm(i);
        if (link.carFree || discmaker::InPrebuiltRegion(network, link))
            continue;
        // A link that is not Backward runs from→to, and one that is not Forward runs to→from, so a
        // link that is neither gets both entries.
        if (link.direction != discmaker::Direction::Backward)
            g.out[link.from].push_back({i, link.to});
        if (link.direction != discmaker::Direction::Forward)
            g.out[link.to].push_back({i, link.from});
    }
    return g;
}

// Iterative Kosaraju.
std::vector<bool> LargestStrongPart(const Graph& g) {
    // Kosaraju: the first pass records nodes in DFS finish order over out-edges, and the second
    // pass walks that order backwards over in-edges.
    const size_t n = g.out.size();
    std::vector<std::vector<uint32_t>> in(n);
    for (uint32_t v = 0; v < n; ++v)
        for (const auto& [link, to] : g.out[v])
            in[to].push_back(v);
    std::vector<bool> seen(n, false);
    std::vector<uint32_t> order;
    for (uint32_t s = 0; s < n; ++s) {
        if (seen[s])
            continue;
        // Each stack entry holds a node and the index of its next out-edge to try, so a long chain
        // of nodes needs no deep call stack.
        std::vector<std::pair<uint32_t, size_t>> stack{{s, 0}};
        seen[s] = true;
        while (!stack.empty()) {
            // These references are read, and next is advanced, before push_back, which may
            // reallocate the stack.
            auto& [v, next] = stack.back();
            if (next < g.out[v].size()) {
                const uint32_t to = g.out[v][next++].second;
                if (!seen[to]) {
                    seen[to] = true;
                    stack.push_back({to, 0});
                }
            } else {
                // A node finishes only after every out-edge has been tried.
                order.push_back(v);
                stack.pop_back();
            }
        }
    }
    std::vector<int> part(n, -1);
    std::vector<size_t> sizes;
    // k-- > 0 walks from the last finished node to the first without unsigned wrap-around.
    for (size_t k = order.size(); k-- > 0;) {
        if (part[order[k]] >= 0)
            continue;
        const int id = static_cast<int>(sizes.size());
        sizes.push_back(0);
        std::vector<uint32_t> stack{order[k]};
        part[order[k]] = id;
        while (!stack.empty()) {
            const uint32_t v = stack.back();
            stack.pop_back();
            ++sizes[id];
            // Following in-edges from the unassigned node that finished latest collects exactly
            // one strongly connected component.
            for (uint32_t from : in[v]) {
                if (part[from] < 0) {
                    part[from] = id;
                    stack.push_back(from);
                }
            }
        }
    }
    // On a tie the component with the lowest id wins. With no nodes, sizes is empty, so largest is
    // 0 and the returned vector is empty.
    const int largest =
        static_cast<int>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
    std::vector<bool> inPart(n);
    for (size_t v = 0; v < n; ++v)
        inPart[v] = part[v] == largest;
    return inPart;
}

std::vector<routetool::Pair> SeededPairs(const discmaker::Network& network, size_t count,
                                         unsigned seed) {
    const Graph g = GraphOf(network);
    const std::vector<bool> part = LargestStrongPart(g);
    std::vector<uint32_t> links;
    for (uint32_t i = 0; i < network.links.size(); ++i) {
        const discmaker::Link& link = network.links[i];
        // Links shorter than 0.02 km (20 m) are skipped as sources of points.
        if (!link.carFree && part[link.from] && part[link.to] &&
            !discmaker::InPrebuiltRegion(network, link) && g.lengthKm[i] > 0.02)
            links.push_back(i);
    }
    auto pointOn = [&](uint32_t i) {
        const std::vector<discmaker::LatLon> points = network.LinkPoints(i);
        // For an odd count, a and b are the same middle point. For four points, a is points[1] and
        // b is points[2], and their average is taken.
        const discmaker::LatLon& a = points[points.size() / 2 - (points.size() % 2 ? 0 : 1)];
        const discmaker::LatLon& b = points[points.size() / 2];
        return MapPoint{static_cast<FLOAT>((a.lat + b.lat) / 2),
                        static_cast<FLOAT>((a.lon + b.lon) / 2)};
    };
    std::mt19937 random(seed);
    std::vector<routetool::Pair> pairs;
    while (pairs.size() < count && !links.empty()) {
        // Both draws may pick the same link, which puts the points 0 apart and causes the pair to
        // be rejected.
        const MapPoint from = pointOn(links[random() % links.size()]);
        const MapPoint to = pointOn(links[random() % links.size()]);
        if (GeoDistance(from, to) * kMetresPerRadian >= 300)
            pairs.push_back({from, to});
    }
    return pairs;
}

}  // namespace route_pairs
