#include "extension/ui/LayoutView.h"

#include "extension/ui/LayoutItem.h"

namespace SDK = Quillmoor::SDK;

namespace {

SDK::ListAppearanceRecord ReadListAppearance(SDK::IHostApplication& host) {
  SDK::ListAppearanceRecord appearance;
  SDK::IConfiguration* configuration = host.Configuration();
  SDK::IConfigurationNode* root = configuration != nullptr ? configuration->RootNode(-1, 1, 1) : nullptr;
  if (root != nullptr) root->ListAppearance(&appearance);
  return appearance;
}

}  // namespace

LayoutViewControl CreateLayoutView(SDK::IHostApplication& host, SDK::IPanel& panel,
                                   DIDozIdadar_FileWorkItemCache& cache,
                                   std::shared_ptr<DIDozIdadar_FileWorkspaceCallback>& callback) {
  const SDK::ListAppearanceRecord appearance = ReadListAppearance(host);
  LayoutViewControl control;
  const SDK::PanelControlArguments arguments{
      SDK::HostObjectType::FileWorkspaceView, 0, 1, 0, host.ScaleSize(100), 1, 0, 0, 0};
  control.handle = panel.AddControl(&arguments);
  control.view =
      static_cast<SDK::IFileWorkspaceView*>(host.GetHostObject(SDK::HostObjectType::FileWorkspaceView, control.handle));
  if (control.view == nullptr) return control;
  SDK::IFileWorkspaceView& view = *control.view;

  view.ApplyDefaultAppearance();
  view.ApplyAppearance(appearance.bytes, appearance.a, appearance.b);
  view.ApplyAppearanceFlags(appearance.c);
  view.AddColumn(u"File", 250, 0x1000, DIDozIdadar_FileWorkspaceCallback::kNameColumn);
  view.AddColumn(u"Type", 150, 0, DIDozIdadar_FileWorkspaceCallback::kTypeColumn);
  view.AddColumn(u"Reference", 300, 0, DIDozIdadar_FileWorkspaceCallback::kReferenceColumn);
  view.EndColumns();

  callback = std::make_shared<DIDozIdadar_FileWorkspaceCallback>(view, nullptr, cache, host);
  view.SetCallback(callback.get());
  SDK::IFileWorkspaceRow* root = AddLayoutItem(view, cache, nullptr, u"[Root]");
  callback->SetRoot(root);
  AddLayoutItem(view, cache, root, u"Virtual Folder");
  view.Refresh();
  return control;
}
