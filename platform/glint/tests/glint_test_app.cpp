// A stand-in UI application for the embedding tests, loaded as "app.so": it shows a QML root
// with a GlintTexture and answers on its UI end what it was started with.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

#include "glint/glint_channels.h"
#include "glint/glint_engine.h"

namespace {
// The latest engine's channel; a test process makes many engines.
std::unique_ptr<glint::BasicMessageChannel> gChannel;
}

extern "C" __attribute__((visibility("default"))) int GlintAppMain(glint::Engine* engine) {
  QQmlComponent component(engine->GetQmlEngine());
  component.setData("import QtQuick\nimport Glint 1.0\n"
                    "Rectangle { color: \"#204060\"; objectName: \"root\"\n"
                    "  GlintTexture { objectName: \"video\"; anchors.fill: parent; smooth: true } }",
                    QUrl());
  auto* root = qobject_cast<QQuickItem*>(component.create());
  if (root == nullptr) return 2;
  engine->SetRootItem(root);

  gChannel = std::make_unique<glint::BasicMessageChannel>(engine->GetUiMessenger(), "test.app.started");
  gChannel->SetMessageHandler([engine](const glint::Value&, const glint::MessageReply& reply) {
    glint::ValueList arguments;
    for (const std::string& argument : engine->GetArguments()) arguments.emplace_back(argument);
    reply(glint::ValueMap{{"arguments", arguments}, {"assets", engine->GetProject().AssetsPath()}});
  });
  return 0;
}

extern "C" __attribute__((visibility("default"))) int OtherEntry(glint::Engine*) { return 5; }
