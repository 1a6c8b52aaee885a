// The box's stand-ins for kernel features a workstation may lack, used only where the kernel lacks them:
// 802.1Q VLAN interfaces (vconfig), the ebtables broute table (the ebtables front) and the MT7531 switch
// behind eth0 (a simulated chip that vlan selects through its environment variable).
#pragma once

#include <string>

namespace routerbox::detail {

// Writes the stand-in tools into the upper layer of the box's /usr overlay (upper_usr is what /usr will
// show). Empty on success, else the reason.
std::string install_net_standins(const std::string& upper_usr);

}  // namespace routerbox::detail
